/*
 * Decides entry by entry whether a reading command acts on it, and records which NAME|PATTERN
 * arguments matched. Names and excludes become backslash masks once, in the constructor. Selects
 * converts each entry name the same way before matching. Unmatched reads the flags Selects sets,
 * so it is complete only after every entry has passed through Selects.
 */
#include "cli/selection.h"

#include "support/names.h"

namespace zipkit::cli {

namespace {

std::string AsMask(std::string Text) {
  for (char& c : Text)
    if (c == '/') c = '\\';
  return Text;
}

}  // namespace

Selection::Selection(const std::vector<std::string>& Names,
                     const std::vector<std::string>& Excludes)
    : given_(Names), matched_(Names.size(), false) {
  for (const auto& n : Names) names_.push_back(AsMask(n));
  for (const auto& x : Excludes) excludes_.push_back(AsMask(x));
}

bool Selection::Selects(const std::string& Name) {
  std::string name = AsMask(Name);
  // A folder entry is matched by its folder's name.
  while (name.size() > 1 && name.back() == '\\') name.pop_back();
  // Excludes are checked first, so an entry that fits both an exclude and a name is left out and
  // does not mark that name matched.
  for (const auto& x : excludes_)
    if (NameMatchesMask(name, x)) return false;
  if (names_.empty()) return true;
  bool selected = false;
  for (size_t i = 0; i < names_.size(); ++i) {
    // There is no break, so every mask the entry fits is marked and one entry can satisfy several
    // arguments.
    if (NameMatchesMask(name, names_[i])) matched_[i] = selected = true;
  }
  return selected;
}

std::vector<std::string> Selection::Unmatched() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < given_.size(); ++i)
    if (!matched_[i]) out.push_back(given_[i]);
  return out;
}

}  // namespace zipkit::cli
