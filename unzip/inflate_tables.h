// What inflate needs of the deflate format and of Deflate64 (their length and distance codes),
// and the builder of its decoding tables.
#pragma once

#include <cstdint>

#include "support/deflate_format.h"

namespace zipkit {

// What one variant of the format means by its length and distance symbols, as the table builder
// takes them: lengths 257..287 (286 and 287 decode as invalid: their extra-bit count is
// kInvalidExtra), distances 0..31 (30 and 31 are invalid in deflate).
inline constexpr uint8_t kInvalidExtra = 99;
inline constexpr int kLengthSymbols = 31;
inline constexpr int kDistanceSymbols = deflate_format::kDeflate64DistCodes;
inline constexpr int kMaxCodeLength = deflate_format::kMaxCodeLength;
inline constexpr int kMaxSymbols = deflate_format::kFixedLitLenCodes;
using deflate_format::kCodeLengthOrder;

struct TInflateCodes {
  bool Deflate64;
  uint16_t LengthBase[kLengthSymbols];
  uint8_t LengthExtra[kLengthSymbols];
  uint16_t DistanceBase[kDistanceSymbols];
  uint8_t DistanceExtra[kDistanceSymbols];
  int DistanceCodes;    // distance symbols a dynamic block may define
  uint32_t WindowSize;  // the farthest a distance reaches
  uint32_t MaxMatch;    // the longest match
};

constexpr TInflateCodes MakeInflateCodes(bool Deflate64) {
  namespace f = deflate_format;
  TInflateCodes c{};
  c.Deflate64 = Deflate64;
  for (int i = 0; i < kLengthSymbols; ++i) {
    const bool valid = i < f::kLengthCodes;
    c.LengthBase[i] = valid ? (Deflate64 ? f::kDeflate64LengthBase : f::kLengthBase)[i] : 0;
    c.LengthExtra[i] =
        valid ? (Deflate64 ? f::kDeflate64LengthExtra : f::kLengthExtra)[i] : kInvalidExtra;
  }
  c.DistanceCodes = Deflate64 ? f::kDeflate64DistCodes : f::kDistCodes;
  for (int i = 0; i < kDistanceSymbols; ++i) {
    const bool valid = i < c.DistanceCodes;
    c.DistanceBase[i] = valid ? f::kDistBase[i] : 0;
    c.DistanceExtra[i] = valid ? f::kDistExtra[i] : kInvalidExtra;
  }
  c.WindowSize = Deflate64 ? f::kDeflate64WindowSize : f::kWindowSize;
  c.MaxMatch = Deflate64 ? f::kDeflate64MaxMatch : f::kMaxMatch;
  return c;
}

inline constexpr TInflateCodes kDeflateCodes = MakeInflateCodes(false);
inline constexpr TInflateCodes kDeflate64Codes = MakeInflateCodes(true);

// Deflate's tables under their own names.
inline constexpr const uint16_t (&kLengthBase)[kLengthSymbols] = kDeflateCodes.LengthBase;
inline constexpr const uint8_t (&kLengthExtra)[kLengthSymbols] = kDeflateCodes.LengthExtra;
inline constexpr const uint16_t (&kDistanceBase)[kDistanceSymbols] = kDeflateCodes.DistanceBase;
inline constexpr const uint8_t (&kDistanceExtra)[kDistanceSymbols] = kDeflateCodes.DistanceExtra;

// Root widths requested from BuildHuffmanTable for each code.
inline constexpr int kFixedLiteralRootBits = 7;
inline constexpr int kFixedDistanceRootBits = 5;
inline constexpr int kCodeLengthRootBits = 7;
inline constexpr int kDynamicLiteralRootBits = 9;
inline constexpr int kDynamicDistanceRootBits = 6;

// One decoding table entry, 32 bits:
//   bits  0..7   bits consumed by the entry: the code's bits at this level plus its extra bits
//                (for a sub-table link: the width of the root index)
//   bits  8..11  the code's bits at this level; the extra bits start above them
//                (for a link: the sub-table's index width)
//   bit  14      kLink: the value is the sub-table's first index
//   bit  15      kExceptional: a link, the end of the block or an invalid code
//   bits 16..30  the literal, the sub-table's first index, or kEndOfBlockValue /
//                kInvalidValue for an exceptional entry that is not a link
//   bit  31      kLiteral: a literal byte (or, in the code length code, a symbol below 19)
//   bits 16..31  for a length or distance (neither flag set): its base, all 16 bits, since
//                Deflate64's distance codes 30 and 31 start at 32769 and 49153
// Literals and lengths decode with one lookup when their code fits the root; the entry
// carries the extra-bit count, so a length and its extra bits are taken in one step.
namespace entry {
inline constexpr uint32_t kLink = 0x4000;
inline constexpr uint32_t kExceptional = 0x8000;
inline constexpr uint32_t kLiteral = 0x80000000u;
inline constexpr uint32_t kEndOfBlockValue = 0;
inline constexpr uint32_t kInvalidValue = 1;

inline constexpr unsigned Consumed(uint32_t e) { return e & 0xFF; }
inline constexpr unsigned CodeBits(uint32_t e) { return (e >> 8) & 15; }
inline constexpr uint32_t Value(uint32_t e) { return (e >> 16) & 0x7FFF; }
inline constexpr uint32_t Base(uint32_t e) { return e >> 16; }
inline constexpr bool IsInvalid(uint32_t e) {
  return (e & (kExceptional | kLink)) == kExceptional && Value(e) == kInvalidValue;
}
inline constexpr bool IsEndOfBlock(uint32_t e) {
  return (e & (kExceptional | kLink)) == kExceptional && Value(e) == kEndOfBlockValue;
}
}  // namespace entry

// A decoding table: a root table of 2^TableBits entries followed by its sub-tables. The root
// is as wide as WantBits asks, however short the code (entries repeat to fill it), and can be
// wider than the code's RootBits (the width the format's reference decoder uses). The careful
// decoder takes input at the same points as the reference decoder: CodeReach tells from the
// code's lengths how far it reads before it has an entry, so the table itself stays as lean as
// the fast loop wants it.
struct THuffmanTable {
  // Root widths we aim for: wide roots decode nearly every code with one lookup.
  static constexpr int kWideRootBits = 11;
  // Enough for a root of 11 bits plus a sub-table of up to 16 entries per symbol longer than
  // the root, the largest a code of at most kMaxSymbols lengths can need.
  static constexpr int kCapacity = (1 << 11) + kMaxSymbols * (1 << (kMaxCodeLength - 11));

  uint8_t TableBits = 0;  // width of the root index; 0 for an empty code
  uint8_t WantBits = kWideRootBits;  // the root width to build (raised only if the capacity needs)
  uint8_t RootBits = 0;   // the reference decoder's root width; 0 for an empty code
  uint8_t Longest = 0;    // the longest code length; 0 for an empty code
  uint32_t Entries[kCapacity];
};

// The fast loop masks its lookups with constants: every literal/length table is built with a
// root of kLiteralTableBits and every distance table with one of kDistanceTableBits. (An empty
// code fills that much root with invalid entries.)
inline constexpr int kLiteralTableBits = THuffmanTable::kWideRootBits;
inline constexpr int kDistanceTableBits = 8;
static_assert((1 << kLiteralTableBits) + (kMaxSymbols << (kMaxCodeLength - kLiteralTableBits)) <=
              THuffmanTable::kCapacity);
static_assert((1 << kDistanceTableBits) +
                  (kDistanceSymbols << (kMaxCodeLength - kDistanceTableBits)) <=
              THuffmanTable::kCapacity);

// The packed entry's fields hold what they must: a code with its longest extra bits (Deflate64's
// 16) in the consumed count, a code's bits in four bits, a sub-table's first index in 15 bits,
// and every length and distance base (uint16_t tables) in 16.
static_assert(kMaxCodeLength + 16 <= 0xFF && kMaxCodeLength <= 15);
static_assert(THuffmanTable::kCapacity <= 0x8000);

// Builds the decoding table for Count code lengths (0 = unused symbol, at most 15; Count at
// most kMaxSymbols). Symbols below SimpleCount are literals (below 256) or the end of the
// block (256); symbol v from SimpleCount on is a length or distance with base
// BaseTable[v - SimpleCount] and ExtraTable[v - SimpleCount] extra bits (kInvalidExtra: an
// invalid code). RootBits comes in as the requested root width and goes out raised to the
// shortest and lowered to the longest code length (0 for an empty code).
// Returns 0 for a complete code, 1 for an incomplete one (usable: the missing codes decode as
// invalid), 2 for an over-subscribed one (no usable table). A single code of length 1 counts as
// complete; its other bit pattern decodes as invalid. A code with no lengths at all is
// complete and empty: every lookup yields an invalid entry that needs no input. Result 3 (out
// of memory) never happens: the table lives in fixed storage.
int BuildHuffmanTable(const uint16_t* Lengths, int Count, int SimpleCount,
                      const uint16_t* BaseTable, const uint8_t* ExtraTable, THuffmanTable& Table,
                      int& RootBits);

// How many bits from the start of the code at the head of Bits (first bit lowest) the reference
// decoder asks for before it has that code's entry: its root width for a code no longer than
// that, else the level of the sub-table holding the code plus that sub-table's width (as wide
// as the longest code under its prefix needs, at most the root width). The patterns an
// incomplete code leaves free reach the longest length; an empty code reaches nothing. At
// most Longest, and at least the length of the code found, so the bits beyond those present
// can only make the reach larger than the bits present, never smaller.
unsigned CodeReach(const THuffmanTable& Table, uint32_t Bits);

// Releases what a table holds; the storage is fixed, so this only leaves the table empty.
void FreeHuffmanTable(THuffmanTable& Table);

// One block's codes side by side, so that the fast loop reaches both through one pointer.
struct TBlockTables {
  THuffmanTable Literal;
  THuffmanTable Distance;
};

// The fixed code's tables of a variant (kDeflateCodes or kDeflate64Codes), built once.
const TBlockTables& FixedTables(const TInflateCodes& Codes);

}  // namespace zipkit
