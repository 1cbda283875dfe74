#include "unzip/inflate_tables.h"

#include <algorithm>
#include <bit>

namespace zipkit {

namespace {

constexpr uint32_t MakeEntry(uint32_t Flags, unsigned Consumed, unsigned CodeBits, uint32_t Value) {
  return Flags | Consumed | (CodeBits << 8) | (Value << 16);
}

// A pattern no code reaches (it has no code bits of its own), and a code whose symbol the
// format leaves undefined (its code bits count for how far it reaches).
constexpr uint32_t kInvalidEntry = MakeEntry(entry::kExceptional, 0, 0, entry::kInvalidValue);
constexpr uint32_t InvalidCodeEntry(unsigned CodeBits) {
  return MakeEntry(entry::kExceptional, 0, CodeBits, entry::kInvalidValue);
}

// The entry of symbol Symbol whose code has CodeBits bits at its table level.
uint32_t SymbolEntry(int Symbol, int SimpleCount, const uint16_t* BaseTable,
                     const uint8_t* ExtraTable, unsigned CodeBits) {
  if (Symbol < SimpleCount) {
    if (Symbol == 256)
      return MakeEntry(entry::kExceptional, CodeBits, CodeBits, entry::kEndOfBlockValue);
    return MakeEntry(entry::kLiteral, CodeBits, CodeBits, static_cast<uint32_t>(Symbol));
  }
  const unsigned extra = ExtraTable[Symbol - SimpleCount];
  if (extra == kInvalidExtra) return InvalidCodeEntry(CodeBits);
  return MakeEntry(0, CodeBits + extra, CodeBits, BaseTable[Symbol - SimpleCount]);
}

// The first Bits bits of Code (most significant first) as a lookup index (first bit lowest).
unsigned Reverse(unsigned Code, int Bits) {
  return ReverseLowBits(static_cast<uint16_t>(Code), Bits);
}

void MakeEmpty(THuffmanTable& Table) {
  Table.TableBits = 0;
  Table.RootBits = 0;
  Table.Longest = 0;
  Table.Entries[0] = kInvalidEntry;
}

// The codes of one table in canonical order (by length, then symbol), each with its value
// written most significant bit first and aligned to the longest length; the codes missing from
// an incomplete code (fillers, all of the longest length) take the values from Used on.
struct TCanonical {
  int N = 0;
  int First = 0;  // the first code whose Length, Code and Aligned are filled in
  int Longest = 0;
  uint32_t Used = 0;  // values below this belong to real codes
  uint16_t Symbol[kMaxSymbols];
  uint8_t Length[kMaxSymbols];
  uint16_t Code[kMaxSymbols];     // the code itself, Length bits
  uint32_t Aligned[kMaxSymbols];  // the code shifted to Longest bits

  // For every code longer than Level, the longest length among the codes (fillers included)
  // that share its first Level bits. Codes sharing a prefix are adjacent in canonical order
  // and the last of them is the longest, so one backward walk finds every group's maximum.
  void LongestInGroups(int Level, uint8_t* Out) const {
    const int shift = Longest - Level;
    int64_t group = -1;
    int longest = 0;
    if (Used < (1u << Longest)) {
      group = Used >> shift;
      longest = Longest;
    }
    for (int i = N - 1; i >= First && Length[i] > Level; --i) {
      const int64_t prefix = Aligned[i] >> shift;
      if (prefix != group) {
        group = prefix;
        longest = Length[i];
      }
      Out[i] = static_cast<uint8_t>(longest);
    }
  }
};

}  // namespace

int BuildHuffmanTable(const uint16_t* Lengths, int Count, int SimpleCount,
                      const uint16_t* BaseTable, const uint8_t* ExtraTable, THuffmanTable& Table,
                      int& RootBits) {
  MakeEmpty(Table);
  if (Count < 0 || Count > kMaxSymbols) return 2;

  uint16_t count[kMaxCodeLength + 1] = {};
  for (int s = 0; s < Count; ++s) {
    if (Lengths[s] > kMaxCodeLength) return 2;
    ++count[Lengths[s]];
  }
  if (count[0] == Count) {
    // Every lookup of the fast loop's root finds the invalid entry.
    std::fill(Table.Entries, Table.Entries + (1u << Table.WantBits), kInvalidEntry);
    RootBits = 0;
    return 0;
  }
  int shortest = 1;
  while (count[shortest] == 0) ++shortest;
  int longest = kMaxCodeLength;
  while (count[longest] == 0) --longest;
  const int root = std::clamp(RootBits, shortest, longest);
  RootBits = root;
  Table.RootBits = static_cast<uint8_t>(root);
  Table.Longest = static_cast<uint8_t>(longest);

  // Check the lengths against the code space; what is left at the longest length is filled
  // with codes that have no symbol.
  int32_t left = 1 << shortest;
  for (int len = shortest; len < longest; ++len) {
    left -= count[len];
    if (left < 0) return 2;
    left <<= 1;
  }
  left -= count[longest];
  if (left < 0) return 2;
  const int32_t fillers = left;

  // The symbols in canonical order (by length, then symbol).
  TCanonical c;
  c.Longest = longest;
  c.N = Count - count[0];
  c.Used = (1u << longest) - static_cast<uint32_t>(fillers);
  {
    int offset[kMaxCodeLength + 2] = {};
    for (int len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
    for (int s = 0; s < Count; ++s)
      if (Lengths[s] != 0) c.Symbol[offset[Lengths[s]]++] = static_cast<uint16_t>(s);
  }

  // Our own layout: a root as wide as WantBits asks (repeating its entries where the codes are
  // shorter), sub-tables sized to their codes.
  int bits = std::max<int>(Table.WantBits, 1);
  auto bound = [&](int b) {
    return (1 << b) + (b < longest ? std::min(1 << b, c.N) << (longest - b) : 0);
  };
  while (bound(bits) > THuffmanTable::kCapacity) ++bits;
  Table.TableBits = static_cast<uint8_t>(bits);
  const uint32_t rootSize = 1u << bits;
  uint32_t* const entries = Table.Entries;
  auto invalidate = [&](uint32_t From, uint32_t To) {
    std::fill(entries + From, entries + To, kInvalidEntry);
  };

  // The root: codes are placed while the table is as wide as their length, and the table is
  // doubled as the length grows, which repeats every entry at all indices it matches. Indices
  // no code reaches stay invalid; those that lead to longer codes get their links below.
  // Index is the next code bit-reversed: adding one to the code carries from its last bit
  // down to its first, so in the reversed index the highest 0 bit turns 1 and the 1 bits above
  // it turn 0; widening the table appends a 0 to the code, which leaves the index as it is.
  int width = std::min(shortest, bits);
  invalidate(0, 1u << width);
  int i = 0;
  uint32_t index = 0;
  for (;;) {
    for (int k = 0; k < count[width]; ++k) {
      entries[index] = SymbolEntry(c.Symbol[i++], SimpleCount, BaseTable, ExtraTable, width);
      const uint32_t zeros = index ^ ((1u << width) - 1);
      if (zeros == 0) break;  // the code space is used up: this was the last code
      const uint32_t bit = std::bit_floor(zeros);
      index = (index & (bit - 1)) | bit;
    }
    if (width == bits) break;
    std::copy(entries, entries + (1u << width), entries + (1u << width));
    ++width;
  }

  // The longer codes, each with its code and the code aligned to the longest length.
  c.First = i;
  if (i < c.N) {
    const auto first = deflate_format::FirstCodes(count);
    for (int len = bits + 1, k = i; len <= longest; ++len) {
      for (uint32_t code = first[len]; code < first[len] + count[len]; ++code, ++k) {
        c.Length[k] = static_cast<uint8_t>(len);
        c.Code[k] = static_cast<uint16_t>(code);
        c.Aligned[k] = code << (longest - len);
      }
    }
  }
  if (i < c.N) {
    uint8_t group[kMaxSymbols];
    c.LongestInGroups(bits, group);
    uint32_t nextFree = rootSize;
    int64_t prefix = -1;
    uint32_t start = 0;
    uint32_t subSize = 0;
    for (; i < c.N; ++i) {
      const int len = c.Length[i];
      const int rest = len - bits;
      const uint32_t p = c.Code[i] >> rest;
      if (p != prefix) {
        prefix = p;
        const int subWidth = group[i] - bits;
        start = nextFree;
        subSize = 1u << subWidth;
        nextFree += subSize;
        if (fillers != 0) invalidate(start, start + subSize);
        entries[Reverse(p, bits)] =
            MakeEntry(entry::kExceptional | entry::kLink, bits, subWidth, start);
      }
      const uint32_t e = SymbolEntry(c.Symbol[i], SimpleCount, BaseTable, ExtraTable, rest);
      const unsigned low = c.Code[i] & ((1u << rest) - 1);
      for (uint32_t index = Reverse(low, rest); index < subSize; index += 1u << rest)
        entries[start + index] = e;
    }
  }
  return (fillers != 0 && longest != 1) ? 1 : 0;
}

namespace {

// The length of the code at the head of Bits; 0 for a pattern no code reaches.
unsigned CodeLengthAt(const THuffmanTable& Table, uint32_t Bits) {
  uint32_t e = Table.Entries[Bits & ((1u << Table.TableBits) - 1)];
  unsigned level = 0;
  if ((e & (entry::kExceptional | entry::kLink)) == (entry::kExceptional | entry::kLink)) {
    level = entry::Consumed(e);
    e = Table.Entries[entry::Value(e) + ((Bits >> level) & ((1u << entry::CodeBits(e)) - 1))];
  }
  return entry::CodeBits(e) == 0 ? 0 : level + entry::CodeBits(e);
}

}  // namespace

unsigned CodeReach(const THuffmanTable& Table, uint32_t Bits) {
  const unsigned root = Table.RootBits;
  const unsigned length = CodeLengthAt(Table, Bits);
  if (length == 0) return Table.Longest;  // an unused pattern, or an empty code (0)
  if (length <= root) return root;
  // The codes under the code's first Level bits are next to each other in canonical order,
  // the longest last: it is the one those bits followed by ones begin.
  const unsigned level = (length - 1) / root * root;
  const unsigned group = CodeLengthAt(Table, Bits | (~0u << level));
  return level + std::min(root, (group == 0 ? Table.Longest : group) - level);
}

void FreeHuffmanTable(THuffmanTable& Table) { MakeEmpty(Table); }

namespace {

struct TFixedTables : TBlockTables {
  explicit TFixedTables(const TInflateCodes& Codes) {
    namespace f = deflate_format;
    uint16_t lengths[kMaxSymbols];
    std::copy(f::kFixedLitLenLength.begin(), f::kFixedLitLenLength.end(), lengths);
    int rootBits = kFixedLiteralRootBits;
    Literal.WantBits = kLiteralTableBits;
    BuildHuffmanTable(lengths, f::kFixedLitLenCodes, 257, Codes.LengthBase, Codes.LengthExtra,
                      Literal, rootBits);
    // Deflate's fixed code leaves its distance codes 30 and 31 unused: they decode as invalid.
    std::copy(f::kFixedDistLengths.begin(), f::kFixedDistLengths.end(), lengths);
    rootBits = kFixedDistanceRootBits;
    Distance.WantBits = kDistanceTableBits;
    BuildHuffmanTable(lengths, Codes.DistanceCodes, 0, Codes.DistanceBase, Codes.DistanceExtra,
                      Distance, rootBits);
  }
};

}  // namespace

const TBlockTables& FixedTables(const TInflateCodes& Codes) {
  static const TFixedTables deflate(kDeflateCodes);
  static const TFixedTables deflate64(kDeflate64Codes);
  return Codes.Deflate64 ? deflate64 : deflate;
}

}  // namespace zipkit
