/*
 * Tests WildcardMatch and NameMatchesMask with fixed case tables, with a randomized comparison
 * against ReferenceMatch, and with a long input that a naive backtracking matcher could not
 * finish. ReferenceMatch restates the matching rules as direct recursion over 1-based positions,
 * so WildcardMatch must agree with it for every text, pattern and start position, including starts
 * past the end.
 */
#include "support/names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zipkit {
namespace {

// The matching rules written out as plain recursion, positions from 1.
bool ReferenceMatch(const std::string& t, size_t i, const std::string& p, size_t j) {
  // Empty text matches only an empty pattern, so "" against "*" is false.
  if (t.empty()) return p.empty();
  // A whole pattern of "*" or "*.*" matches any non-empty text, even one with no dot: "README"
  // against "*.*" is true.
  if (j == 1 && (p == "*.*" || p == "*")) return true;
  // An empty pattern matches only when the text position is just past the last character.
  if (p.empty()) return i == t.size() + 1;
  while (true) {
    if (i > t.size() && j > p.size()) return true;
    if (j > p.size()) return false;
    if (p[j - 1] == '*') {
      // A star ending the pattern takes the whole remaining text.
      if (j == p.size()) return true;
      // Every split is tried, from the star taking nothing (k equal to i) to it taking all of the
      // rest (k one past the end).
      for (size_t k = i; k <= t.size() + 1; ++k)
        if (ReferenceMatch(t, k, p, j + 1)) return true;
      return false;
    }
    // "?" takes exactly one byte; past the end it falls through to the check below and fails, so
    // "AC" does not match "A?C".
    if (p[j - 1] == '?' && i <= t.size()) {
      ++i, ++j;
      continue;
    }
    // Literal characters compare exactly, so "a" against "A" is false.
    if (i > t.size() || t[i - 1] != p[j - 1]) return false;
    ++i, ++j;
  }
}

TEST(WildcardMatch, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  };
  const Case cases[] = {
      {"README", "*.*", true},   {"README", "*.TXT", false}, {"ABC", "A?C", true},
      {"AC", "A?C", false},      {"ABBC", "A?C", false},     {"A", "A*", true},
      {"", "*", false},          {"", "", true},             {"A", "", false},
      {"A.", "*.", true},        {"A.B", "*.", false},       {"a", "A", false},
      {"A.TXT", "*.TXT", true},  {"X.TXT.BAK", "*.TXT", false}, {"AB", "*B*", true},
      {"\xE4", "?", true},       {"\xE4\xE5", "\xE4*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.text, 1, c.pattern, 1), c.want) << c.text << " ~ " << c.pattern;
}

TEST(WildcardMatch, AgreesWithTheRulesOnRandomCases) {
  // The fixed seed makes every run draw the same 20000 cases, so a failure can be reproduced from
  // its printed message.
  std::mt19937 rng(7);
  const char alphabet[] = "ab.*?";
  auto random_string = [&](int max, int letters) {
    std::string s(rng() % (max + 1), ' ');
    // Texts draw only from "ab." (letters is 3) while patterns may also contain "*" and "?".
    for (char& c : s) c = alphabet[rng() % letters];
    return s;
  };
  for (int n = 0; n < 20000; ++n) {
    const std::string text = random_string(7, 3);
    const std::string pattern = random_string(6, 5);
    // Start positions run up to two past the end of the text, so starts beyond the text are
    // compared too.
    const int i = 1 + static_cast<int>(rng() % (text.size() + 2));
    const int j = 1 + static_cast<int>(rng() % (pattern.size() + 1));
    ASSERT_EQ(WildcardMatch(text, i, pattern, j), ReferenceMatch(text, i, pattern, j))
        << "'" << text << "' " << i << " '" << pattern << "' " << j;
  }
}

TEST(WildcardMatch, ManyStarsOnLongTextsFinish) {
  const std::string text(20000, 'a');
  // Twelve stars over 20000 characters would take exponential time if each star retried every
  // split; the result must come back, false here because no "b" follows.
  EXPECT_FALSE(WildcardMatch(text, 1, "*a*a*a*a*a*a*a*a*a*a*a*a*b", 1));
  EXPECT_TRUE(WildcardMatch(text + "b", 1, "*a*a*a*a*a*a*a*a*a*a*a*a*b", 1));
}

TEST(NameMatchesMask, Table) {
  struct Case {
    const char* name;
    const char* mask;
    bool want;
  };
  const Case cases[] = {
      {"docs\\readme.txt", "*.txt", true},
      {"docs\\readme.txt", "DOCS\\*.TXT", true},
      {"docs\\readme.txt", "OTHER\\*.TXT", false},
      {"docs\\", "*.*", false},
      {"docs\\", "docs\\", true},
      {"dir\\a.txt", "DIR\\*.TXT", true},
      {"a.txt", "DIR\\*.TXT", false},
      {"dir\\sub\\a.txt", "DIR\\*.TXT", false},
      {"dir\\a.txt", "*\\*.TXT", true},
      {"dir\\sub\\a.txt", "*\\*.TXT", true},
      {"a.txt", "*\\*.TXT", false},
      {"SETUP.EXE", "setup.exe", true},
      {"c:x.txt", "C:*.txt", true},
      {"\xE4.txt", "\xC4.TXT", false},  // only ASCII letters are folded
      {"", "*.*", false},
      {"a", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameMatchesMask(c.name, c.mask), c.want) << c.name << " ~ " << c.mask;
}

}  // namespace
}  // namespace zipkit
