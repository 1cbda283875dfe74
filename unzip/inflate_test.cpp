/*
 * Tests the inflater and its table builder. Deflate streams are written bit by bit with a bit
 * writer, canonical code assignment, and writers for stored, fixed and dynamic blocks (including
 * odd dynamic headers). They are decoded in two ways: through the inflater's window output, and
 * straight into a fixed buffer. The input comes in spans of a chosen size. Results are checked
 * against the expected bytes and against a byte-wise model that also fixes how many spans of input
 * a decode takes. Further checks: round trips of zlib-compressed data, extraction as a method 8
 * item with its CRC-32, and Deflate64 streams with their long lengths and far distances.
 */
#include "unzip/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/stream.h"
#include "support/errors.h"
#include "tests/support/inflate_model.h"
#include "unzip/inflate_tables.h"
#include "unzip/unzip_helper.h"

namespace zipkit {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- building streams by hand ----

class TBitWriter {
 public:
  // Least significant bit first, as deflate sends numbers and extra bits: Put(5, 3) writes 1, 0,
  // 1.
  void Put(uint32_t Value, int Bits) {  // a number, least significant bit first
    for (int b = 0; b < Bits; ++b) PutBit((Value >> b) & 1);
  }
  // Most significant bit first, as deflate sends Huffman codes: PutCode(6, 3) writes 1, 1, 0,
  // which lands in the byte as the value 3 when the byte starts there.
  void PutCode(uint32_t Code, int Length) {  // a Huffman code, first bit = most significant
    for (int b = Length - 1; b >= 0; --b) PutBit((Code >> b) & 1);
  }
  // Pads with zero bits up to the next byte boundary; does nothing when the writer is already on
  // one, so stored blocks right after a byte-aligned point get no extra padding.
  void Align() {
    while (bits_ != 0) PutBit(0);
  }
  // Pads the last partial byte with zeros and returns a copy of the bytes written so far.
  Bytes Finish() {
    Align();
    return bytes_;
  }

 private:
  // bits_ is the position of the next bit in the last byte; at 0 a fresh zero byte is appended
  // first. The & 7 wraps it, so the ninth bit starts a second byte.
  void PutBit(uint32_t Bit) {
    if (bits_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(Bit << bits_);
    bits_ = (bits_ + 1) & 7;
  }
  Bytes bytes_;
  int bits_ = 0;
};

// The format's canonical assignment: codes of one length are consecutive and in symbol order, and
// each length starts where the shorter ones end, doubled. For {1, 2, 3, 3}: next[1] = 0, next[2] =
// (0 + 1) << 1 = 2, next[3] = (2 + 1) << 1 = 6, giving 0, 10, 110, 111. Symbols of length 0 get
// code 0, which is never written.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint16_t>& Lengths) {
  int count[16] = {};
  for (uint16_t l : Lengths) ++count[l];
  // Unused symbols must not take code space, or every length-1 code would start past them.
  count[0] = 0;
  uint16_t next[16] = {};
  uint16_t code = 0;
  for (int len = 1; len < 16; ++len) {
    code = static_cast<uint16_t>((code + count[len - 1]) << 1);
    next[len] = code;
  }
  std::vector<uint16_t> codes(Lengths.size());
  for (size_t s = 0; s < Lengths.size(); ++s)
    if (Lengths[s] != 0) codes[s] = next[Lengths[s]]++;
  return codes;
}

// The 3-bit block header: the last-block flag, then the 2-bit type (0 stored, 1 fixed, 2 dynamic,
// 3 reserved).
void PutHeader(TBitWriter& W, bool Last, int Type) {
  W.Put(Last ? 1 : 0, 1);
  W.Put(static_cast<uint32_t>(Type), 2);
}

// Data must fit in the 16-bit LEN, so at most 65535 bytes; Deflate64Stream splits longer history
// for this.
void PutStored(TBitWriter& W, bool Last, const Bytes& Data) {
  PutHeader(W, Last, 0);
  // Stored data starts on a byte boundary, so the bits after the 3-bit header up to it are
  // padding.
  W.Align();
  W.Put(static_cast<uint32_t>(Data.size()), 16);
  // NLEN is the one's complement of LEN in 16 bits: for 3 bytes it is 0xFFFC.
  W.Put(~static_cast<uint32_t>(Data.size()) & 0xFFFF, 16);
  for (uint8_t b : Data) W.Put(b, 8);
}

// Writes a symbol in the fixed literal/length code: 0..143 as 8-bit codes from 0x30, 144..255 as
// 9-bit codes from 0x190, 256..279 as 7-bit codes from 0, and 280..287 as 8-bit codes from 0xC0.
// For example 'a' (97) is 0x91 in 8 bits, 256 is seven zero bits and 285 is 0xC5.
void PutFixedSymbol(TBitWriter& W, int Symbol) {
  if (Symbol < 144) W.PutCode(0x30 + Symbol, 8);
  else if (Symbol < 256) W.PutCode(0x190 + Symbol - 144, 9);
  else if (Symbol < 280) W.PutCode(Symbol - 256, 7);
  else W.PutCode(0xC0 + Symbol - 280, 8);
}

// The length symbol and extra bits of Length (3..258).
std::pair<int, uint32_t> LengthSymbol(int Length) {
  // Starts at code 28 (symbol 285), because codes 29 and 30 carry base 0 and would match every
  // length. It walks down to the largest base not above Length. Length 258 stops at once at code
  // 28 with 0 extra; length 10 ends at code 7, symbol 264.
  int c = 28;
  while (kLengthBase[c] > Length) --c;
  return {257 + c, static_cast<uint32_t>(Length - kLengthBase[c])};
}

std::pair<int, uint32_t> DistanceSymbol(int Distance) {
  // Starts at code 29 because deflate's codes 30 and 31 have base 0. The walk finds the largest
  // base not above Distance; distance 1 gives code 0 with extra 0.
  int c = 29;
  while (kDistanceBase[c] > Distance) --c;
  return {c, static_cast<uint32_t>(Distance - kDistanceBase[c])};
}

// In the fixed code every distance code is 5 bits long and equals its number. Extra bits follow
// each code, least significant first, as many as the deflate tables give for it.
void PutFixedMatch(TBitWriter& W, int Length, int Distance) {
  const auto [ls, le] = LengthSymbol(Length);
  PutFixedSymbol(W, ls);
  W.Put(le, kLengthExtra[ls - 257]);
  const auto [ds, de] = DistanceSymbol(Distance);
  W.PutCode(static_cast<uint32_t>(ds), 5);
  W.Put(de, kDistanceExtra[ds]);
}

// Each character goes out as a fixed-code literal; the text is taken as bytes.
void PutFixedText(TBitWriter& W, const std::string& Text) {
  for (unsigned char ch : Text) PutFixedSymbol(W, ch);
}

// A dynamic block: its code length code and the code length symbols (with their extra bits)
// are given, so that odd headers can be written.
struct TClSymbol {
  // A code length symbol: 0..15 is a length, 16 repeats the previous length, and 17 and 18 are
  // runs of zeros.
  int Symbol;
  // The repeat count minus its minimum; written only for symbols 16, 17 and 18.
  uint32_t Extra = 0;
};

class TDynamicBlock {
 public:
  // Both vectors become canonical codes once here, so PutSymbol and PutDistanceCode only look them
  // up.
  TDynamicBlock(std::vector<uint16_t> Literal, std::vector<uint16_t> Distance)
      : literal_(std::move(Literal)), distance_(std::move(Distance)),
        literalCodes_(CanonicalCodes(literal_)), distanceCodes_(CanonicalCodes(distance_)) {}

  // Header with the code lengths sent one by one through a code of sixteen 4-bit codes.
  void PutHeader(TBitWriter& W, bool Last) const {
    // Sixteen code length symbols of 4 bits each fill the code space exactly (16 x 1/16). Symbols
    // 16..18 get length 0, so every length goes out as its own symbol and no repeats are used.
    std::vector<uint16_t> cl(19, 0);
    for (int s = 0; s < 16; ++s) cl[s] = 4;
    std::vector<TClSymbol> symbols;
    for (uint16_t l : literal_) symbols.push_back({l});
    for (uint16_t l : distance_) symbols.push_back({l});
    PutHeaderWith(W, Last, cl, symbols);
  }

  // Writes a dynamic block header from given code length lengths and code length symbols,
  // unchecked. So it can produce headers that contradict literal_ and distance_. A nonzero
  // Literals or Distances replaces the count sent in HLIT or HDIST.
  void PutHeaderWith(TBitWriter& W, bool Last, const std::vector<uint16_t>& CodeLengthLengths,
                     const std::vector<TClSymbol>& Symbols, int Literals = 0,
                     int Distances = 0) const {
    zipkit::PutHeader(W, Last, 2);
    // HLIT is the number of literal/length lengths minus 257; HDIST below is the number of
    // distance lengths minus 1, both in 5 bits.
    W.Put(static_cast<uint32_t>((Literals ? Literals : static_cast<int>(literal_.size())) - 257),
          5);
    W.Put(static_cast<uint32_t>((Distances ? Distances : static_cast<int>(distance_.size())) - 1),
          5);
    // HCLEN drops trailing zero lengths in the format's permuted order, but never sends fewer than
    // 4.
    int hclen = 19;
    while (hclen > 4 && CodeLengthLengths[kCodeLengthOrder[hclen - 1]] == 0) --hclen;
    W.Put(static_cast<uint32_t>(hclen - 4), 4);
    // Code length lengths go out 3 bits each in the permuted order, not by symbol number.
    for (int i = 0; i < hclen; ++i) W.Put(CodeLengthLengths[kCodeLengthOrder[i]], 3);
    const std::vector<uint16_t> codes = CanonicalCodes(CodeLengthLengths);
    for (const TClSymbol& s : Symbols) {
      W.PutCode(codes[s.Symbol], CodeLengthLengths[s.Symbol]);
      // The repeat symbols take 2, 3 and 7 extra bits, for 3..6, 3..10 and 11..138 repeats.
      if (s.Symbol == 16) W.Put(s.Extra, 2);
      if (s.Symbol == 17) W.Put(s.Extra, 3);
      if (s.Symbol == 18) W.Put(s.Extra, 7);
    }
  }

  // A symbol whose length is 0 writes nothing, so the caller must only use symbols that the code
  // defines.
  void PutSymbol(TBitWriter& W, int Symbol) const {
    W.PutCode(literalCodes_[Symbol], literal_[Symbol]);
  }
  void PutDistanceCode(TBitWriter& W, int Code) const {
    W.PutCode(distanceCodes_[Code], distance_[Code]);
  }
  // Writes the length symbol with its extra bits, then the distance code with its extra bits,
  // using the deflate base tables (not Deflate64's).
  void PutMatch(TBitWriter& W, int Length, int Distance) const {
    const auto [ls, le] = LengthSymbol(Length);
    PutSymbol(W, ls);
    W.Put(le, kLengthExtra[ls - 257]);
    const auto [ds, de] = DistanceSymbol(Distance);
    PutDistanceCode(W, ds);
    W.Put(de, kDistanceExtra[ds]);
  }

 private:
  std::vector<uint16_t> literal_, distance_;
  std::vector<uint16_t> literalCodes_, distanceCodes_;
};

// A literal code over the given symbols, all other lengths 0.
std::vector<uint16_t> Lengths(size_t Count, std::initializer_list<std::pair<int, int>> Set) {
  // Count entries of 0, with the listed symbols set to their lengths; a symbol listed twice keeps
  // its last length.
  std::vector<uint16_t> l(Count, 0);
  for (auto [s, len] : Set) l[static_cast<size_t>(s)] = static_cast<uint16_t>(len);
  return l;
}

// ---- decoding ----

struct TOutcome {
  // True when Run returned; false when it threw EAbZipInflateBlock.
  bool Ok = false;
  // Taken from the inflater after Run: whether the input ran out before the last block was
  // complete.
  bool EndedByInput = false;
  Bytes Output;
  // Bytes the input handed out, as it counts them.
  size_t Taken = 0;
  // Spans handed out; compared with the number of SpanSize pieces covering the model's Taken
  // bytes.
  int Spans = 0;
};

// Decodes through the inflater's vector output. A failure is caught rather than propagated, so the
// bytes written before it and the input counters can still be compared.
TOutcome Decode(const Bytes& Data, size_t SpanSize = 0,
                const TInflateCodes& Codes = kDeflateCodes) {
  TPackedMemoryInput input(Data.data(), Data.size(), SpanSize);
  TInflateVectorOutput output;
  TAbInflater inflater(input, output, 0, Codes);
  TOutcome r;
  try {
    inflater.Run();
    r.Ok = true;
  } catch (const EAbZipInflateBlock&) {
    r.Ok = false;
  }
  r.EndedByInput = inflater.EndedByInput();
  r.Output = std::move(output.Bytes);
  r.Taken = input.Taken();
  r.Spans = input.Blocks();
  return r;
}

// Straight into a buffer of Capacity bytes.
TOutcome DecodeDirect(const Bytes& Data, size_t Capacity, size_t SpanSize = 0,
                      const TInflateCodes& Codes = kDeflateCodes) {
  TPackedMemoryInput input(Data.data(), Data.size(), SpanSize);
  Bytes out(Capacity);
  TAbInflater inflater(input, out.data(), out.size(), Codes);
  TOutcome r;
  try {
    inflater.Run();
    r.Ok = true;
  } catch (const EAbZipInflateBlock&) {
    r.Ok = false;
  }
  r.EndedByInput = inflater.EndedByInput();
  out.resize(inflater.OutputSize());
  r.Output = std::move(out);
  r.Taken = input.Taken();
  r.Spans = input.Blocks();
  return r;
}

// Ours, with the input cut into spans of SpanSize, against the byte-wise model: the same
// outcome, the same bytes, and input asked for at the same points.
void ExpectLikeModel(const Bytes& Data, size_t SpanSize, const std::string& Context) {
  // The model reads byte by byte; its Taken is how far the input had to reach.
  const model::TResult m = model::Inflate(Data.data(), Data.size());
  const size_t span = SpanSize == 0 ? Data.size() : SpanSize;
  // The expected number of spans is Taken divided by the span size, rounded up. A span of 3 with
  // Taken 7 gives 3 spans; empty data with span 0 gives 0.
  const size_t spans = span == 0 ? 0 : (m.Taken + span - 1) / span;
  // Through the window, and straight into a buffer just large enough.
  for (const TOutcome& r :
       {Decode(Data, SpanSize), DecodeDirect(Data, m.Output.size(), SpanSize)}) {
    // The ASSERTs return from this helper on the first mismatch, so the later checks of the same
    // call do not run.
    ASSERT_EQ(r.Ok, m.Ok) << Context;
    ASSERT_EQ(r.Output, m.Output) << Context;
    ASSERT_EQ(r.EndedByInput, m.EndedByInput) << Context;
    ASSERT_EQ(static_cast<size_t>(r.Spans), spans) << Context;
  }
}

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

// i * 7 repeats every 256 bytes; the i / 251 term shifts each round, so the data has no short
// period to match. At i = 251 the byte is 1758 mod 256, which is 222.
Bytes Counting(size_t N) {
  Bytes b(N);
  for (size_t i = 0; i < N; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

// ---- the decoding tables ----

TEST(BuildHuffmanTable, ResultsAndRootWidths) {
  // One call of the builder: the lengths, the requested root width, the expected result (0
  // complete, 1 incomplete, 2 over-subscribed) and the expected root width afterwards.
  struct TCase {
    const char* Name;
    std::vector<uint16_t> Lengths;
    int Requested;
    int Result;
    int RootBits;
  };
  // Traces through the builder: {2, 2, 2} leaves 4 - 3 = 1 pattern free, so the result is 1. {1,
  // 2, 2, 3} has 0 left after length 2 and then takes one more, so the result is 2. {10, 10}
  // raises 9 to 10 and leaves 1022 fillers. Thirty 5-bit codes leave 2 of 32 free. {0, 1} leaves
  // one filler but is length 1, so it counts as complete.
  const std::vector<TCase> cases = {
      {"no lengths at all", {0, 0, 0}, 9, 0, 0},
      {"complete, root lowered to the longest", {1, 2, 3, 3}, 9, 0, 3},
      {"complete, root kept", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, 9, 0, 9},
      {"incomplete", {2, 2, 2}, 7, 1, 2},
      {"over-subscribed", {1, 1, 1}, 7, 2, 1},
      {"over-subscribed at a longer length", {1, 2, 2, 3}, 7, 2, 3},
      {"one code of length 1 is complete", {0, 1, 0}, 6, 0, 1},
      {"one code of length 2 is incomplete", {0, 2}, 6, 1, 2},
      {"root raised to the shortest", {10, 10}, 9, 1, 10},
      {"fixed distance code", std::vector<uint16_t>(30, 5), 5, 1, 5},
  };
  for (const TCase& c : cases) {
    auto table = std::make_unique<THuffmanTable>();
    int root = c.Requested;
    // SimpleCount 0 sends every symbol through the distance base and extra tables; no case has
    // more than 30 symbols, so each index stays within them.
    const int result = BuildHuffmanTable(c.Lengths.data(), static_cast<int>(c.Lengths.size()), 0,
                                         kDistanceBase, kDistanceExtra, *table, root);
    EXPECT_EQ(result, c.Result) << c.Name;
    // The root width is only checked for a usable table; after over-subscription it says nothing
    // about decoding.
    if (result != 2) {
      EXPECT_EQ(root, c.RootBits) << c.Name;
    }
  }
}

TEST(BuildHuffmanTable, FixedLiteralCodeIsCompleteWithRootSeven) {
  std::vector<uint16_t> lengths(288);
  // 144/256 + 112/512 + 24/128 + 8/256 adds up to exactly 1, so the fixed code is complete. With
  // lengths 7..9, the requested root of 7 stays inside the clamp.
  for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  auto table = std::make_unique<THuffmanTable>();
  int root = kFixedLiteralRootBits;
  EXPECT_EQ(BuildHuffmanTable(lengths.data(), 288, 257, kLengthBase, kLengthExtra, *table, root),
            0);
  EXPECT_EQ(root, 7);
}

// The fast loop masks with kLiteralTableBits and kDistanceTableBits whatever the code: every
// index of such a root must hold the entry of the code it begins (or invalid), also for codes
// shorter than the root and for an empty code.
TEST(BuildHuffmanTable, RootIsAsWideAsTheFastLoopMasks) {
  // Each shape must fill the whole masked root: nothing at all, a single 1-bit code, codes far
  // shorter than the root, the fixed distance code, and a code reaching 15 bits that needs
  // sub-tables.
  const std::vector<std::vector<uint16_t>> codes = {
      {},                          // empty: only invalid entries
      {0, 1},                      // one code of length 1
      {1, 2, 3, 3},                // far shorter than either root
      std::vector<uint16_t>(30, 5),
      {3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15},
  };
  for (const int want : {kLiteralTableBits, kDistanceTableBits}) {
    for (const auto& lengths : codes) {
      auto table = std::make_unique<THuffmanTable>();
      table->WantBits = static_cast<uint8_t>(want);
      // An entry the builder never writes keeps 0. That has neither kLiteral nor the invalid
      // flags, so either check below catches it.
      std::fill(std::begin(table->Entries), std::end(table->Entries), 0u);  // a literal 0: wrong
      int root = 6;
      const int count = static_cast<int>(lengths.size());
      // SimpleCount equal to the count makes every symbol a literal-style entry whose value is the
      // symbol. With at most 30 symbols no end-of-block or base table comes into play, so the null
      // tables are never read.
      ASSERT_LE(BuildHuffmanTable(lengths.data(), count, count, nullptr, nullptr, *table, root), 1);
      // The empty code leaves TableBits at 0, so the width check below cannot apply. For {0, 1},
      // symbol 1's code is the single bit 0, so even indices hold symbol 1 and odd ones are
      // invalid.
      if (count == 0 || lengths == std::vector<uint16_t>{0, 1}) {
        // Nothing or one code: every other pattern is invalid, the code's own is symbol 1.
        for (uint32_t i = 0; i < (1u << want); ++i) {
          const uint32_t e = table->Entries[i];
          if (count != 0 && (i & 1) == 0) {
            EXPECT_EQ(entry::Value(e), 1u) << "index " << i;
          } else {
            EXPECT_TRUE(entry::IsInvalid(e)) << "index " << i << " of " << count << " lengths";
          }
        }
        continue;
      }
      EXPECT_EQ(table->TableBits, want);
      const std::vector<uint16_t> canonical = CanonicalCodes(lengths);
      for (int s = 0; s < count; ++s) {
        if (lengths[s] > want) continue;
        // Reverses the canonical code into the order it arrives in, first bit lowest, as PutCode
        // sends it: code 110 of length 3 becomes 3.
        uint32_t bits = 0;  // the code in stream order
        for (int b = 0; b < lengths[s]; ++b)
          bits |= ((canonical[s] >> (lengths[s] - 1 - b)) & 1u) << b;
        // A code of length l matches every index whose low l bits equal it, so its entry repeats
        // with a step of 2^l across the root.
        for (uint32_t i = bits; i < (1u << want); i += 1u << lengths[s]) {
          const uint32_t e = table->Entries[i];
          ASSERT_TRUE(e & entry::kLiteral) << "symbol " << s << " index " << i;
          EXPECT_EQ(entry::Value(e), static_cast<uint32_t>(s));
        }
      }
    }
  }
}

// Every symbol of a code decodes from its canonical bit pattern, whatever follows it, and the
// patterns an incomplete code leaves free decode as invalid.
TEST(BuildHuffmanTable, LookupsFindEverySymbol) {
  const std::vector<std::vector<uint16_t>> codes = {
      {1, 2, 3, 3},
      {2, 2, 2},
      {0, 1},
      {3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15},
      std::vector<uint16_t>(30, 5),
  };
  for (const auto& lengths : codes) {
    // A width of 3 is narrower than most of these codes, so those symbols are found through links.
    // For the 19-length code the builder widens it, because the size bound of a 3-bit root with
    // such long codes is far too large.
    for (uint8_t want : {uint8_t{3}, uint8_t{8}, uint8_t{11}}) {
      auto table = std::make_unique<THuffmanTable>();
      table->WantBits = want;
      int root = 6;
      const int count = static_cast<int>(lengths.size());
      ASSERT_LE(BuildHuffmanTable(lengths.data(), count, count, nullptr, nullptr, *table, root), 1);
      const std::vector<uint16_t> canonical = CanonicalCodes(lengths);
      // Decodes the way CodeLengthAt does: one root lookup and at most one link, since the builder
      // makes every sub-table wide enough for the longest code under its prefix.
      auto lookup = [&](uint32_t bits) {
        uint32_t e = table->Entries[bits & ((1u << table->TableBits) - 1)];
        if ((e & (entry::kExceptional | entry::kLink)) == (entry::kExceptional | entry::kLink))
          e = table->Entries[entry::Value(e) +
                             ((bits >> entry::Consumed(e)) & ((1u << entry::CodeBits(e)) - 1))];
        return e;
      };
      uint32_t space = 0;
      for (int s = 0; s < count; ++s) {
        if (lengths[s] == 0) continue;
        uint32_t bits = 0;  // the code in stream order, then ones
        for (int b = 0; b < lengths[s]; ++b)
          bits |= ((canonical[s] >> (lengths[s] - 1 - b)) & 1u) << b;
        // Following bits of all zeros and all ones must give the same entry, or the table would
        // depend on input beyond the code.
        for (uint32_t tail : {0u, 0x7FFFu}) {
          const uint32_t e = lookup(bits | (tail << lengths[s]));
          ASSERT_TRUE(e & entry::kLiteral) << "symbol " << s;
          EXPECT_EQ(entry::Value(e), static_cast<uint32_t>(s));
        }
        // A code of length l covers 2^(15 - l) of the 15-bit inputs. For {2, 2, 2} that is 3 x
        // 8192 = 24576, so 8192 inputs must decode as invalid.
        space += 1u << (15 - lengths[s]);
      }
      // Count the invalid patterns over all 15-bit inputs.
      uint32_t invalid = 0;
      for (uint32_t bits = 0; bits < (1u << 15); ++bits)
        invalid += entry::IsInvalid(lookup(bits)) ? 1 : 0;
      EXPECT_EQ(invalid, (1u << 15) - space);
    }
  }
}

// ---- the edge cases of the format ----

struct TEdgeCase {
  const char* Name;
  std::function<Bytes()> Stream;
  bool Ok;
  // When set, the exact output is compared, also for streams that fail, where it is the output up
  // to the failure.
  std::function<Bytes()> Expected;  // empty: not checked beyond the model
};

// Four 2-bit codes fill the code space exactly: 'a', 'b', end of block, and symbol 257 (length 3).
// The 258 lengths reach symbol 257.
const std::vector<uint16_t> kSmallLiteral = Lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});

std::vector<TEdgeCase> EdgeCases() {
  return {
      {"stored block of length 0",
       [] {
         TBitWriter w;
         // LEN 0 with NLEN 0xFFFF: no bytes follow, and the block ends the stream.
         PutStored(w, true, {});
         return w.Finish();
       },
       true, [] { return Bytes{}; }},
      {"stored block with a bad NLEN",
       [] {
         TBitWriter w;
         PutHeader(w, true, 0);
         w.Align();
         w.Put(3, 16);
         w.Put(0xFFFF, 16);
         // LEN 3 needs NLEN 0xFFFC; with 0xFFFF the block fails before its bytes are copied.
         w.Put(0x616263, 24);
         return w.Finish();
       },
       false, nullptr},
      {"fixed block with only its end code",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       true, [] { return Bytes{}; }},
      {"fixed literal/length code 286",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedText(w, "ab");
         // In the fixed code, 286 and 287 have codes but their extra-bit count is kInvalidExtra,
         // so they decode as invalid. The literals sent before them are still output.
         PutFixedSymbol(w, 286);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       false, [] { return Text("ab"); }},
      {"fixed literal/length code 287",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedSymbol(w, 287);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       false, [] { return Bytes{}; }},
      {"fixed distance code 30",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedText(w, "abc");
         PutFixedSymbol(w, 257);
         // Deflate leaves fixed distance codes 30 and 31 without meaning, so the length 3 from
         // symbol 257 finds no distance and the stream fails after "abc".
         w.PutCode(30, 5);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       false, [] { return Text("abc"); }},
      {"fixed distance code 31",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedText(w, "abc");
         PutFixedSymbol(w, 257);
         w.PutCode(31, 5);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       false, [] { return Text("abc"); }},
      {"block type 3",
       [] {
         TBitWriter w;
         // Type 3 is reserved, and the block fails as soon as its header is read.
         PutHeader(w, true, 3);
         w.Put(0, 16);
         return w.Finish();
       },
       false, nullptr},
      {"HLIT 30 fails before any code length is read",
       [] {
         TBitWriter w;
         PutHeader(w, true, 2);
         // HLIT 30 asks for 287 literal/length lengths, more than the format allows.
         w.Put(30, 5);
         w.Put(0, 5);
         w.Put(0, 4);
         Bytes b = w.Finish();
         // Filler after the header, so the failure comes from the count and not from the input
         // running out.
         b.resize(b.size() + 40, 0x55);  // would be code lengths
         return b;
       },
       false, nullptr},
      {"HDIST 31 fails",
       [] {
         TBitWriter w;
         PutHeader(w, true, 2);
         w.Put(0, 5);
         // HDIST 30 asks for 31 distance lengths, more than deflate's 30.
         w.Put(30, 5);
         w.Put(0, 4);
         Bytes b = w.Finish();
         b.resize(b.size() + 40, 0x55);
         return b;
       },
       false, nullptr},
      {"incomplete code length code is refused",
       [] {
         TBitWriter w;
         TDynamicBlock block(kSmallLiteral, {1});
         std::vector<uint16_t> cl(19, 0);
         // Three 2-bit codes use three quarters of the code space; an incomplete code length code
         // is refused even though the builder would return 1 for it.
         cl[0] = cl[1] = cl[2] = 2;  // three codes of length 2
         block.PutHeaderWith(w, true, cl, {{1}, {1}});
         return w.Finish();
       },
       false, nullptr},
      {"over-subscribed code length code is refused",
       [] {
         TBitWriter w;
         TDynamicBlock block(kSmallLiteral, {1});
         std::vector<uint16_t> cl(19, 0);
         // Three 1-bit codes need more than the code space and are refused.
         cl[0] = cl[1] = cl[2] = 1;
         block.PutHeaderWith(w, true, cl, {{1}, {1}});
         return w.Finish();
       },
       false, nullptr},
      {"code length repeat past the list fails",
       [] {
         TBitWriter w;
         TDynamicBlock block(kSmallLiteral, {1});
         std::vector<uint16_t> cl(19, 0);
         cl[2] = cl[18] = 1;
         // 258 lengths wanted: 2, then 138 + 138 zeros runs past them.
         block.PutHeaderWith(w, true, cl, {{2}, {18, 127}, {18, 127}});
         return w.Finish();
       },
       false, nullptr},
      {"incomplete literal/length code is refused",
       [] {
         TBitWriter w;
         // 'a' and 256 each take a quarter of the space, leaving half of it unused. An incomplete
         // literal/length code fails here, unlike the single 1-bit distance code below.
         TDynamicBlock block(Lengths(257, {{'a', 2}, {256, 2}}), {1});
         block.PutHeader(w, true);
         block.PutSymbol(w, 'a');
         block.PutSymbol(w, 256);
         return w.Finish();
       },
       false, nullptr},
      {"single distance code of length 1 is accepted",
       [] {
         TBitWriter w;
         TDynamicBlock block(kSmallLiteral, {1});
         block.PutHeader(w, true);
         block.PutSymbol(w, 'a');
         block.PutSymbol(w, 257);  // length 3
         // The single distance code has the 1-bit code 0; with only 'a' before it, the 3-byte copy
         // at distance 1 gives "aaaa".
         w.PutCode(0, 1);          // distance 1
         block.PutSymbol(w, 256);
         return w.Finish();
       },
       true, [] { return Text("aaaa"); }},
      {"the unused pattern of a single distance code fails",
       [] {
         TBitWriter w;
         TDynamicBlock block(kSmallLiteral, {1});
         block.PutHeader(w, true);
         block.PutSymbol(w, 'a');
         block.PutSymbol(w, 257);
         // Bit 1 is the pattern the single 1-bit distance code leaves free; it decodes as invalid
         // after "a" is out.
         w.PutCode(1, 1);
         block.PutSymbol(w, 256);
         return w.Finish();
       },
       false, [] { return Text("a"); }},
      {"a length code with an empty distance code fails",
       [] {
         TBitWriter w;
         // A distance length list of one 0: no distance code at all. The block's first length
         // symbol then fails, after 'b'.
         TDynamicBlock block(kSmallLiteral, {0});
         block.PutHeader(w, true);
         block.PutSymbol(w, 'b');
         block.PutSymbol(w, 257);
         block.PutSymbol(w, 256);
         return w.Finish();
       },
       false, [] { return Text("b"); }},
      {"an empty distance code serves a block of literals",
       [] {
         TBitWriter w;
         // With the same empty distance code, a block that never sends a length decodes whole.
         TDynamicBlock block(kSmallLiteral, {0});
         block.PutHeader(w, true);
         block.PutSymbol(w, 'b');
         block.PutSymbol(w, 'a');
         block.PutSymbol(w, 256);
         return w.Finish();
       },
       true, [] { return Text("ba"); }},
      {"a leading repeat code repeats length 0",
       [] {
         // Lengths: 16 (x3) gives symbols 0..2 length 0; a repeat of anything else would make
         // the literal code over-subscribed.
         TBitWriter w;
         TDynamicBlock block(Lengths(257, {{'A', 1}, {256, 1}}), {0});
         std::vector<uint16_t> cl(19, 0);
         cl[0] = cl[1] = cl[16] = cl[18] = 2;
         // Trace of 258 lengths: 16 with 0 extra gives 3 zeros (symbols 0..2), 18 with 51 gives 62
         // zeros (3..64), 1 gives 'A' (65) length 1, 138 zeros (66..203), 52 zeros (204..255), end
         // of block length 1, and distance 0 length 0. The code length code has four 2-bit codes,
         // for symbols 0, 1, 16 and 18.
         block.PutHeaderWith(
             w, true, cl, {{16, 0}, {18, 62 - 11}, {1}, {18, 138 - 11}, {18, 52 - 11}, {1}, {0}});
         block.PutSymbol(w, 'A');
         block.PutSymbol(w, 'A');
         block.PutSymbol(w, 256);
         return w.Finish();
       },
       true, [] { return Text("AA"); }},
      {"distance 32768 after 32768 bytes copies the first bytes",
       [] {
         TBitWriter w;
         PutStored(w, false, Counting(32768));
         PutHeader(w, true, 1);
         // After 32768 stored bytes, distance 32768 reaches the first of them, which is the
         // farthest deflate allows.
         PutFixedMatch(w, 5, 32768);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       true,
       [] {
         Bytes b = Counting(32768);
         b.insert(b.end(), b.begin(), b.begin() + 5);
         return b;
       }},
      {"a distance before the first byte reads zeros",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedText(w, "AB");
         // Only 2 bytes exist when the copy starts at distance 4, so the first two copied bytes
         // are zeros. The copy then repeats "AB" and those zeros: A B 0 0 A B 0 0.
         PutFixedMatch(w, 6, 4);
         // Distance 300 lies entirely before the first byte, so three more zeros follow.
         PutFixedMatch(w, 3, 300);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       true, [] { return Bytes{'A', 'B', 0, 0, 'A', 'B', 0, 0, 0, 0, 0}; }},
      {"length 258 at distance 1 repeats the last byte",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedText(w, "xy");
         // The copy overlaps itself: at distance 1 each byte copied is the one just written, so
         // 258 more 'y's follow "xy".
         PutFixedMatch(w, 258, 1);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       true,
       [] {
         Bytes b = Text("x");
         b.resize(260, 'y');
         return b;
       }},
      {"matches reach into earlier blocks of every type",
       [] {
         TBitWriter w;
         PutStored(w, false, Text("stored-"));
         PutHeader(w, false, 1);
         PutFixedText(w, "fixed-");
         PutFixedMatch(w, 7, 13);  // "stored-"
         PutFixedSymbol(w, 256);
         // Symbols 261 and 260 are the deflate codes for lengths 7 and 6. Two 1-bit distance codes
         // stand for the symbols of distances 20 and 6.
         TDynamicBlock block(
             Lengths(286, {{'!', 2}, {256, 2}, {257 + 4, 2}, {257 + 3, 2}}),
             Lengths(30, {{DistanceSymbol(20).first, 1}, {DistanceSymbol(6).first, 1}}));
         block.PutHeader(w, true);
         // At 20 bytes, "stored-fixed-stored-", distance 20 goes back to the very start. The next
         // match at 27 bytes, distance 20, begins at position 7, "fixed-".
         block.PutMatch(w, 7, 20);  // "stored-" again
         block.PutMatch(w, 6, 20);  // "fixed-"
         block.PutSymbol(w, '!');
         block.PutSymbol(w, 256);
         return w.Finish();
       },
       true, [] { return Text("stored-fixed-stored-stored-fixed-!"); }},
      {"short stored blocks between blocks of codes",
       [] {
         TBitWriter w;
         PutHeader(w, false, 1);
         PutFixedText(w, "abc");
         PutFixedSymbol(w, 256);
         // The fixed block before this ends in the middle of a byte, so the empty stored block
         // must drop bits already read to reach its byte boundary.
         PutStored(w, false, {});  // the register still holds bits of what follows
         PutStored(w, false, Text("x"));
         PutStored(w, false, Text("y"));
         PutHeader(w, true, 1);
         PutFixedText(w, "z");
         // After "abcxyz", distance 6 copies "abc" from the first block across the stored ones.
         PutFixedMatch(w, 3, 6);
         PutFixedSymbol(w, 256);
         return w.Finish();
       },
       true, [] { return Text("abcxyzabc"); }},
      {"data cut off inside a block that is not the last",
       [] {
         TBitWriter w;
         PutHeader(w, false, 1);
         PutFixedText(w, "0123456789");
         PutFixedSymbol(w, 256);
         PutHeader(w, true, 1);
         PutFixedText(w, "abc");
         PutFixedSymbol(w, 256);
         Bytes b = w.Finish();
         // Six bytes cut the first block, which is not the last one, and that is a failure.
         b.resize(6);
         return b;
       },
       false, nullptr},
      {"data cut off inside the last block ends the item early",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedText(w, "0123456789");
         PutFixedSymbol(w, 256);
         Bytes b = w.Finish();
         // The same cut in the block marked last counts as an early end of the item, not as a
         // failure; EndedByInput reports it.
         b.resize(6);
         return b;
       },
       true, nullptr},
      {"no data at all",
       [] { return Bytes{}; },
       false, [] { return Bytes{}; }},
      {"bytes after the final block are ignored",
       [] {
         TBitWriter w;
         PutHeader(w, true, 1);
         PutFixedText(w, "end");
         PutFixedSymbol(w, 256);
         Bytes b = w.Finish();
         // The decoder stops at the end of the last block, whatever bytes follow.
         b.insert(b.end(), {0xFF, 0xFF, 0xFF});
         return b;
       },
       true, [] { return Text("end"); }},
  };
}

TEST(Inflate, EdgeCases) {
  for (const TEdgeCase& c : EdgeCases()) {
    const Bytes stream = c.Stream();
    const TOutcome r = Decode(stream);
    EXPECT_EQ(r.Ok, c.Ok) << c.Name;
    if (c.Expected) {
      EXPECT_EQ(r.Output, c.Expected()) << c.Name;
    }
    // Every case is also compared with the model with the input in one span (0), byte by byte, in
    // spans of 3, and in spans of 4096.
    for (size_t span : {size_t{0}, size_t{1}, size_t{3}, size_t{4096}})
      ExpectLikeModel(stream, span, std::string(c.Name) + ", span " + std::to_string(span));
  }
}

TEST(Inflate, HlitThirtyTakesOnlyTheHeader) {
  TBitWriter w;
  PutHeader(w, true, 2);
  w.Put(30, 5);
  w.Put(0, 5);
  w.Put(0, 4);
  // 3 header bits, then 5 + 5 + 4 bits of counts, is 17 bits, which is three bytes.
  Bytes b = w.Finish();  // 17 bits
  b.resize(b.size() + 40, 0x55);
  // With spans of one byte, Taken shows that the decoder fails after the counts, with no byte of
  // code lengths asked for.
  const TOutcome r = Decode(b, 1);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Taken, 3u);
}

TEST(Inflate, CutOffFinalBlockReportsTheEnd) {
  TBitWriter w;
  PutHeader(w, true, 1);
  PutFixedText(w, "0123456789");
  PutFixedSymbol(w, 256);
  Bytes b = w.Finish();
  // 3 header bits plus five 8-bit literals is 43 of the 48 bits left, so at least "01234" must be
  // decoded before the input runs out.
  b.resize(6);
  const TOutcome r = Decode(b);
  EXPECT_TRUE(r.Ok);
  EXPECT_TRUE(r.EndedByInput);
  const Bytes whole = Text("01234");
  ASSERT_GE(r.Output.size(), whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), r.Output.begin()));
}

// Valid streams whose last symbols sit in the final bits, behind a lookup that reaches past the
// end of the data: the input runs out while real symbols are still in the register, and every
// one of them is decoded. Each shape is written with 0..7 more bits in front of its tail (Lead),
// so that the tail starts at every bit of its byte.
const std::vector<uint16_t> kLadderLiteral =  // 'a' 1 bit ... 'h' and 'i' 10 bits; root 9
    Lengths(258, {{'a', 1}, {256, 2}, {257, 3}, {'b', 4}, {'c', 5}, {'d', 6}, {'e', 7}, {'f', 8},
                  {'g', 9}, {'h', 10}, {'i', 10}});
// Lengths 1..6 with two 6-bit codes fill the distance code space exactly (1/2 + ... + 1/32 +
// 2/64). Distance 1 is code 0 and takes 1 bit.
const std::vector<uint16_t> kLadderDistance =  // distance 1 in 1 bit; root 6
    Lengths(30, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 6}});

struct TTailCase {
  const char* Name;
  std::function<void(TBitWriter&, int Lead)> Write;
  // Lead is how many 1-bit 'a's are written before the tail. Lead 0..7 shifts the tail through
  // every bit position of its byte.
  std::function<Bytes(int Lead)> Expected;
};

// Head, then N times 'a', then Tail.
Bytes WithAs(const char* Head, int N, const char* Tail) {
  Bytes b = Text(Head);
  b.insert(b.end(), static_cast<size_t>(N), 'a');
  for (const char* t = Tail; *t; ++t) b.push_back(static_cast<uint8_t>(*t));
  return b;
}

std::vector<TTailCase> TailCases() {
  // Copied into each lambda, so the cases hold their own block after this function returns.
  const TDynamicBlock block(kLadderLiteral, kLadderDistance);
  auto lead = [block](TBitWriter& W, int Lead) {
    for (int i = 0; i < Lead; ++i) block.PutSymbol(W, 'a');
  };
  return {
      {"dynamic block: literals behind a wide lookup",
       [=](TBitWriter& W, int Lead) {
         block.PutHeader(W, true);
         // The 4-bit 'b' comes first; then 1-bit 'a's and the 2-bit end code close the data in
         // less than the 9 bits a root lookup wants.
         block.PutSymbol(W, 'b');
         lead(W, Lead);
         block.PutSymbol(W, 'a');
         block.PutSymbol(W, 'a');
         block.PutSymbol(W, 256);
       },
       [](int Lead) { return WithAs("b", Lead + 2, ""); }},
      {"dynamic block: a match behind a wide lookup",
       [=](TBitWriter& W, int Lead) {
         block.PutHeader(W, true);
         block.PutSymbol(W, 'c');
         lead(W, Lead);
         block.PutSymbol(W, 'a');
         // A 3-byte copy at distance 1 repeats the 'a' just written, so the output gains four 'a's
         // after the lead.
         block.PutMatch(W, 3, 1);
         block.PutSymbol(W, 256);
       },
       [](int Lead) { return WithAs("c", Lead + 4, ""); }},
      {"dynamic block: a literal behind a wide distance lookup",
       [=](TBitWriter& W, int Lead) {
         block.PutHeader(W, true);
         block.PutSymbol(W, 'd');
         lead(W, Lead);
         // The match comes directly after the lead. With Lead 0 it copies the 'd' three times, so
         // the output is "ddda".
         block.PutMatch(W, 3, 1);
         block.PutSymbol(W, 'a');
         block.PutSymbol(W, 256);
       },
       [](int Lead) { return WithAs("d", Lead, Lead == 0 ? "ddda" : "aaaa"); }},
      {"stored and fixed blocks, then a short dynamic block",
       [=](TBitWriter& W, int Lead) {
         PutStored(W, false, Text("st"));
         PutHeader(W, false, 1);
         PutFixedText(W, "fx");
         PutFixedSymbol(W, 256);
         block.PutHeader(W, true);
         lead(W, Lead);
         block.PutSymbol(W, 'b');
         block.PutSymbol(W, 'a');
         block.PutSymbol(W, 'a');
         block.PutSymbol(W, 256);
       },
       [](int Lead) { return WithAs("stfx", Lead, "baa"); }},
      {"dynamic block: the body behind the last lookup of the header",
       [](TBitWriter& W, int Lead) {
         PutHeader(W, false, 1);
         // 0xF0 is 240, in the range 144..255, which the fixed code sends in 9 bits. Each lead
         // therefore moves the dynamic header by one bit within its byte.
         for (int i = 0; i < Lead; ++i) PutFixedSymbol(W, 0xF0);  // 9 bits each
         PutFixedSymbol(W, 256);
         // Code length code with a root of 7 bits; the last length (6) has a 1-bit code.
         std::vector<uint16_t> cl(19, 0);
         // These code length lengths fill the space exactly: 1/2 + 1/4 + 2/16 + 2/32 + 3/64 +
         // 2/128. The longest is 7, so the reference root stays 7.
         cl[6] = 1;
         cl[1] = 2;
         cl[2] = cl[3] = 4;
         cl[4] = cl[5] = 5;
         cl[7] = cl[8] = cl[9] = 6;
         cl[10] = cl[18] = 7;
         const TDynamicBlock tight(
             kLadderLiteral, Lengths(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 6}}));
         // Trace: 97 zeros (symbols 0..96), then lengths 1 and 4..10 and 10 for 'a'..'i'
         // (97..105). Then 138 and 12 zeros reach 255, then 2 and 3 for end of block and 257. That
         // is the 258 lengths of kLadderLiteral. The seven distance lengths end with a 6, whose
         // code length code is the 1-bit one.
         tight.PutHeaderWith(W, true, cl,
                             {{18, 97 - 11}, {1}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {10},
                              {18, 138 - 11}, {18, 12 - 11}, {2}, {3},
                              {1}, {2}, {3}, {4}, {5}, {6}, {6}});
         tight.PutSymbol(W, 'a');
         tight.PutSymbol(W, 'a');
         tight.PutSymbol(W, 256);
       },
       [](int Lead) {
         Bytes b(static_cast<size_t>(Lead), 0xF0);
         b.insert(b.end(), 2, 'a');
         return b;
       }},
  };
}

// Decodes Stream as the data of a method 8 item, as extraction does; returns the output and
// its CRC-32.
std::pair<Bytes, uint32_t> ExtractItem(const Bytes& Stream, int32_t ExpectedSize) {
  std::unique_ptr<TStream> archive = std::make_unique<TMemoryStream>();
  archive->WriteBuffer(Stream.data(), static_cast<int32_t>(Stream.size()));
  // The helper reads the archive from the start, so the position goes back there after the write.
  archive->SetPosition(0);
  TMemoryStream target;
  TAbUnzipHelper helper(archive, target,
                        {.PackedSize = static_cast<int64_t>(Stream.size()),
                         .UnpackedSize = ExpectedSize,
                         .Method = 8});
  const uint32_t crc = helper.Decompress();
  return {Bytes(target.Memory(), target.Memory() + target.Size()), crc};
}

TEST(Inflate, LastSymbolsBehindALookupPastTheEnd) {
  for (const TTailCase& c : TailCases()) {
    for (int lead = 0; lead < 8; ++lead) {
      TBitWriter w;
      c.Write(w, lead);
      const Bytes stream = w.Finish();
      const Bytes expected = c.Expected(lead);
      const std::string context = std::string(c.Name) + ", lead " + std::to_string(lead);
      // Spans of 0 (whole input), 1 and 3 bytes move where the input runs out relative to the last
      // lookup.
      for (size_t span : {size_t{0}, size_t{1}, size_t{3}}) {
        for (const TOutcome& r :
             {Decode(stream, span), DecodeDirect(stream, expected.size(), span)}) {
          EXPECT_TRUE(r.Ok) << context;
          EXPECT_EQ(r.Output, expected) << context << ", span " << span;
        }
        ExpectLikeModel(stream, span, context);
      }
      const auto [output, crc] = ExtractItem(stream, static_cast<int32_t>(expected.size()));
      EXPECT_EQ(output, expected) << context;
      // The helper's CRC must equal zlib's crc32 of the expected bytes.
      EXPECT_EQ(crc, crc32(0, expected.data(), static_cast<uInt>(expected.size()))) << context;
    }
  }
}

// A random complete code over Symbols: a leaf of the code tree split until there is one leaf
// per symbol (at least two), none deeper than 15 bits. Half the time the newest leaf is split,
// so that short and long codes mix.
std::vector<uint16_t> RandomCode(size_t Size, std::vector<int> Symbols, std::mt19937& Rng) {
  // The leaves of a code tree as their depths, starting from one leaf of depth 0. Splitting a leaf
  // deepens it and adds a sibling of the same depth, so the depths always fill the code space
  // exactly: {0} becomes {1, 1}, then {2, 1, 2}.
  std::vector<uint16_t> depths{0};
  while (depths.size() < Symbols.size()) {
    // Half the time the newest leaf is split, which makes deep chains; otherwise any leaf is
    // chosen.
    const size_t i = Rng() % 2 ? depths.size() - 1 : Rng() % depths.size();
    if (depths[i] == 15) continue;
    ++depths[i];
    depths.push_back(depths[i]);
  }
  // The k-th depth goes to the k-th shuffled symbol, so the lengths are not tied to symbol order.
  std::shuffle(Symbols.begin(), Symbols.end(), Rng);
  std::vector<uint16_t> lengths(Size, 0);
  for (size_t k = 0; k < Symbols.size(); ++k) lengths[static_cast<size_t>(Symbols[k])] = depths[k];
  return lengths;
}

// Final dynamic blocks with random codes, where short codes often end the data behind a wide
// lookup: every one decodes whole.
TEST(Inflate, RandomCodesDecodeToTheirLastSymbol) {
  // A fixed seed makes each round repeat from run to run.
  std::mt19937 rng(12);
  for (int round = 0; round < 300; ++round) {
    // 256 is always among the symbols, so the block can end.
    std::vector<int> literals{256};
    for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n)
      literals.push_back('a' + static_cast<int>(rng() % 26));
    for (int n = static_cast<int>(rng() % 5); n > 0; --n)
      literals.push_back(257 + static_cast<int>(rng() % 29));
    std::sort(literals.begin(), literals.end());
    literals.erase(std::unique(literals.begin(), literals.end()), literals.end());
    std::vector<int> distances;
    for (int n = 2 + static_cast<int>(rng() % 7); n > 0; --n)
      distances.push_back(static_cast<int>(rng() % 12));
    std::sort(distances.begin(), distances.end());
    distances.erase(std::unique(distances.begin(), distances.end()), distances.end());
    // RandomCode needs at least two symbols: a single leaf keeps depth 0, which would mean an
    // unused symbol.
    if (distances.size() < 2) distances.push_back(distances[0] == 0 ? 1 : 0);
    const TDynamicBlock block(RandomCode(286, literals, rng), RandomCode(30, distances, rng));

    TBitWriter w;
    block.PutHeader(w, true);
    Bytes expected;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) {
      const int s = literals[rng() % literals.size()];
      const int d = distances[rng() % distances.size()];
      if (s < 256) {
        block.PutSymbol(w, s);
        expected.push_back(static_cast<uint8_t>(s));
      } else if (s > 256 && kDistanceBase[d] <= expected.size()) {
        // A match is written only when the distance code's base lies within the output so far. The
        // distance is then capped at the output size; since the base is not above it, distance
        // minus base still fits the extra bits.
        const uint32_t lengthExtra = rng() & ((1u << kLengthExtra[s - 257]) - 1);
        const uint32_t distanceExtra = rng() & ((1u << kDistanceExtra[d]) - 1);
        const size_t length = kLengthBase[s - 257] + lengthExtra;
        const size_t distance = std::min<size_t>(kDistanceBase[d] + distanceExtra, expected.size());
        block.PutSymbol(w, s);
        w.Put(lengthExtra, kLengthExtra[s - 257]);
        block.PutDistanceCode(w, d);
        w.Put(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
        // Copied one byte at a time, so an overlapping match, with distance shorter than length,
        // repeats bytes as the decoder does.
        for (size_t k = 0; k < length; ++k)
          expected.push_back(expected[expected.size() - distance]);
      }
    }
    block.PutSymbol(w, 256);
    const Bytes stream = w.Finish();
    const std::string context = "round " + std::to_string(round);
    for (const TOutcome& r :
         {Decode(stream), Decode(stream, 1), DecodeDirect(stream, expected.size())}) {
      ASSERT_TRUE(r.Ok) << context;
      ASSERT_FALSE(r.EndedByInput) << context;
      ASSERT_EQ(r.Output, expected) << context;
    }
    ExpectLikeModel(stream, 2, context);
    ASSERT_EQ(ExtractItem(stream, static_cast<int32_t>(expected.size())).first, expected)
        << context;
  }
}

// ---- zlib as the encoder ----

Bytes ZlibDeflate(const Bytes& Data, int Level, int Strategy, int WindowBits = 15,
                  int MemLevel = 8) {
  // A negative window size asks zlib for a raw deflate stream with no zlib header or check value,
  // which is what the inflater reads.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Level, Z_DEFLATED, -WindowBits, MemLevel, Strategy), Z_OK);
  // deflateBound plus a margin is room for the whole stream, so one Z_FINISH call completes it.
  Bytes out(deflateBound(&z, static_cast<uLong>(Data.size())) + 16);
  z.next_in = const_cast<Bytef*>(Data.data());
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text-like data: words from a small vocabulary, so that there are matches at every distance.
Bytes Words(size_t N, uint32_t Seed) {
  static const char* const kWords[] = {"the ",   "inflate ", "window ",  "of ",   "32768 ",
                                       "bytes ", "archive ", "deflate ", "code ", "length ",
                                       "\n",     "distance ", "block ",   "a ",    "tables "};
  std::mt19937 rng(Seed);
  Bytes b;
  while (b.size() < N) {
    const char* w = kWords[rng() % 15];
    b.insert(b.end(), w, w + std::strlen(w));
    // About one word in fifty is followed by an arbitrary byte, so literals outside the vocabulary
    // occur too.
    if (rng() % 50 == 0) b.push_back(static_cast<uint8_t>(rng()));
  }
  b.resize(N);
  return b;
}

Bytes Random(size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  Bytes b(N);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes Runs(size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  Bytes b;
  while (b.size() < N) b.insert(b.end(), 1 + rng() % 600, static_cast<uint8_t>(rng() % 3));
  b.resize(N);
  return b;
}

TEST(Inflate, RoundTripsThroughZlib) {
  struct TData {
    const char* Name;
    Bytes Data;
  };
  const std::vector<TData> data = {
      {"empty", {}},
      {"one byte", {'z'}},
      {"two bytes", {0, 0}},
      {"words", Words(60000, 1)},
      {"random", Random(70000, 2)},
      {"runs", Runs(50000, 3)},
  };
  // Strategies that give mixes of dynamic, fixed-only, literal-only and run-length blocks. Level 0
  // gives stored blocks.
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const TData& d : data) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        const Bytes z = ZlibDeflate(d.Data, level, strategy);
        const std::string context = std::string(d.Name) + " level " + std::to_string(level) +
                                    " strategy " + std::to_string(strategy);
        for (size_t span : {size_t{0}, size_t{5}, size_t{4096}}) {
          for (const TOutcome& r : {Decode(z, span), DecodeDirect(z, d.Data.size(), span)}) {
            ASSERT_TRUE(r.Ok) << context;
            ASSERT_FALSE(r.EndedByInput) << context;
            ASSERT_EQ(r.Output, d.Data) << context;
          }
        }
        // One byte short of room: the direct decoder fails at the end of its buffer.
        if (!d.Data.empty()) {
          const TOutcome r = DecodeDirect(z, d.Data.size() - 1);
          ASSERT_FALSE(r.Ok) << context;
          ASSERT_TRUE(std::equal(r.Output.begin(), r.Output.end(), d.Data.begin())) << context;
        }
      }
    }
  }
}

// Streams flushed along the way: empty stored blocks and blocks ending mid-byte between
// blocks of codes.
TEST(Inflate, RoundTripsFlushedStreams) {
  const Bytes data = Words(50000, 11);
  for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK}) {
    for (int level : {0, 1, 6}) {
      z_stream z{};
      ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
      // Room for the bytes each flush adds, on top of the bound for the data itself.
      Bytes stream(deflateBound(&z, static_cast<uLong>(data.size())) + 64 * 1024);
      z.next_out = stream.data();
      z.avail_out = static_cast<uInt>(stream.size());
      // Each 777-byte piece is followed by the chosen flush. Some flushes end with stored markers,
      // others leave a block ending inside a byte.
      for (size_t at = 0; at < data.size(); at += 777) {
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(std::min<size_t>(777, data.size() - at));
        ASSERT_EQ(deflate(&z, flush), Z_OK);
      }
      ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
      stream.resize(z.total_out);
      deflateEnd(&z);
      for (size_t span : {size_t{0}, size_t{9}, size_t{4096}}) {
        for (const TOutcome& r : {Decode(stream, span), DecodeDirect(stream, data.size(), span)}) {
          ASSERT_TRUE(r.Ok) << flush << " " << level;
          ASSERT_TRUE(r.Output == data)
              << "flush " << flush << " level " << level << " span " << span;
        }
      }
    }
  }
}

TEST(Inflate, RoundTripsSmallWindowsAndMemory) {
  const Bytes data = Words(200000, 4);
  for (int windowBits : {9, 12, 15})
    for (int memLevel : {1, 9}) {
      // Smaller windows and memory levels limit how far back matches reach and change where blocks
      // end.
      const Bytes z = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY, windowBits, memLevel);
      const TOutcome r = Decode(z, 4096);
      ASSERT_TRUE(r.Ok);
      ASSERT_EQ(r.Output, data) << windowBits << " " << memLevel;
    }
}

TEST(Inflate, RoundTripsMegabytes) {
  // Several megabytes of text with noise inserted at one million and runs at two million, so one
  // stream mixes very different blocks.
  Bytes data = Words(3 << 20, 5);
  const Bytes noise = Random(300000, 6);
  data.insert(data.begin() + 1000000, noise.begin(), noise.end());
  const Bytes runs = Runs(400000, 7);
  data.insert(data.begin() + 2000000, runs.begin(), runs.end());
  for (int level : {1, 6, 9}) {
    const Bytes z = ZlibDeflate(data, level, Z_DEFAULT_STRATEGY);
    for (size_t span : {size_t{0}, size_t{4096}}) {
      for (const TOutcome& r : {Decode(z, span), DecodeDirect(z, data.size(), span)}) {
        ASSERT_TRUE(r.Ok) << level;
        ASSERT_TRUE(r.Output == data) << "level " << level << " span " << span;
      }
    }
  }
}

// Input is asked for at the same points as the byte-wise model, on real streams and on every
// cut of them; the outcome and the bytes agree too.
TEST(Inflate, AgreesWithModelOnZlibStreamsAndTheirCuts) {
  const Bytes data = Words(3000, 8);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
    const Bytes z = ZlibDeflate(data, 6, strategy);
    // Every prefix of the stream, the empty one included, must fail or end the same way as the
    // model and take the same spans.
    for (size_t cut = 0; cut <= z.size(); ++cut) {
      const Bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
      for (size_t span : {size_t{0}, size_t{1}, size_t{7}})
        ExpectLikeModel(part, span, "strategy " + std::to_string(strategy) + " cut " +
                                        std::to_string(cut) + " span " + std::to_string(span));
    }
  }
}

// Damaged streams fail or decode the same way as the model does, never anything else.
TEST(Inflate, AgreesWithModelOnDamagedStreams) {
  const Bytes data = Words(20000, 9);
  const Bytes z = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  std::mt19937 rng(10);
  for (int round = 0; round < 300; ++round) {
    Bytes bad = z;
    // One to four single-bit flips at random places, decoded with a random span size of 1..300.
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f)
      bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    ExpectLikeModel(bad, 1 + rng() % 300, "round " + std::to_string(round));
  }
}

// ---- Deflate64 ----

// A match of a Deflate64 stream. Lengths above 258, and any with Via285, are sent with symbol
// 285 and its 16 extra bits; the others take deflate's codes, where 258 is code 284 with 31 extra.
struct TMatch64 {
  int Length;
  int Distance;
  // Forces symbol 285 with 16 extra bits even for a length deflate's codes could send.
  bool Via285 = false;
};

// Deflate64's 285 sends length minus 3 in 16 extra bits, so lengths 3..65538. Lengths up to 258 go
// through codes 257..284 as in deflate. Distances use the fixed 5-bit codes, over all 32 Deflate64
// distance codes.
void PutDeflate64Match(TBitWriter& W, const TMatch64& M) {
  if (M.Via285 || M.Length > 258) {
    PutFixedSymbol(W, 285);
    W.Put(static_cast<uint32_t>(M.Length - 3), 16);
  } else {
    // Starting at code 27 (symbol 284) keeps 258 off code 28, which in Deflate64 is the 16-bit
    // length code.
    int c = 27;  // code 284 and below: the same bases as deflate
    while (kDeflate64Codes.LengthBase[c] > M.Length) --c;
    PutFixedSymbol(W, 257 + c);
    W.Put(static_cast<uint32_t>(M.Length - kDeflate64Codes.LengthBase[c]),
          kDeflate64Codes.LengthExtra[c]);
  }
  // The walk starts at code 31, so distances up to the 64 KiB window can reach codes 30 and 31.
  int d = kDistanceSymbols - 1;
  while (kDeflate64Codes.DistanceBase[d] > M.Distance) --d;
  W.PutCode(static_cast<uint32_t>(d), 5);
  W.Put(static_cast<uint32_t>(M.Distance - kDeflate64Codes.DistanceBase[d]),
        kDeflate64Codes.DistanceExtra[d]);
}

// History bytes in stored blocks, then the matches in one fixed block. Expected gets what the
// stream means: the history, then each match copied byte by byte.
Bytes Deflate64Stream(const Bytes& History, const std::vector<TMatch64>& Matches, Bytes& Expected) {
  TBitWriter w;
  // At most 65535 bytes per stored block, the largest LEN.
  for (size_t at = 0; at < History.size(); at += 65535) {
    const size_t n = std::min<size_t>(65535, History.size() - at);
    PutStored(w, false, Bytes(History.begin() + static_cast<std::ptrdiff_t>(at),
                              History.begin() + static_cast<std::ptrdiff_t>(at + n)));
  }
  Expected = History;
  PutHeader(w, true, 1);
  for (const TMatch64& m : Matches) {
    PutDeflate64Match(w, m);
    for (int i = 0; i < m.Length; ++i) {
      const size_t d = static_cast<size_t>(m.Distance);
      // Copying one byte at a time gives overlap its meaning. A distance beyond what is written
      // yields zero, as the decoder reads before the first byte.
      Expected.push_back(
          d > Expected.size() ? 0 : Expected[Expected.size() - d]);  // zeros before the start
    }
  }
  PutFixedSymbol(w, 256);
  return w.Finish();
}

// Deflate64's own codes: symbol 285 with 16 extra bits, distance codes 30 and 31, the 64 KiB
// window (also across the point where the window slides, at 256 KiB; before the first byte it
// reads zeros), through the window and
// straight into a buffer, in one span and in small ones. Decoded as plain deflate, each of these
// streams fails or gives other bytes.
TEST(Inflate64, LongLengthsAndFarDistances) {
  // Each case has a history length, the matches after it, and whether a plain deflate decoder must
  // fail or give other bytes for it.
  const struct {
    const char* name;
    size_t history;
    std::vector<TMatch64> matches;
    bool plainDiffers;  // the stream uses what only Deflate64 has
  } cases[] = {
      {"285 with no extra", 10, {{3, 1, true}, {3, 7, true}}, true},
      {"285 at its longest", 10, {{65538, 1, true}, {65538, 3, true}}, true},
      {"258 through code 284, as in deflate", 300, {{258, 300}, {257, 1}, {227, 2}}, false},
      {"code 30 at both ends", 50000, {{100, 32769}, {40, 49152}}, true},
      {"code 31 up to the window", 65536, {{300, 49153}, {20, 65536}}, true},
      {"longest match from farthest back",
       65536,
       {{65538, 65536, true}, {65538, 65536, true}},
       true},
      {"before the first byte, past 32 KiB", 40000, {{10, 50000}, {300, 40001}}, true},
      {"past the slide",
       200000,
       {{65538, 65536, true}, {65538, 65536, true}, {5000, 65536}, {9, 60001}},
       true},
      // Output a few bytes longer than the 64 KiB history, into a buffer of just that size:
      // too short for the unchecked loop, so the checked one must carry on past the history.
      {"a buffer a few bytes past the window",
       65536,
       {{3, 60000},
        {3, 60001},
        {3, 60002},
        {3, 60003},
        {3, 60004},
        {3, 60005},
        {3, 60006},
        {3, 60007},
        {3, 60008},
        {3, 60009}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected;
    // The same seed gives the same random history in every case, of the case's length.
    const Bytes stream = Deflate64Stream(Random(c.history, 64), c.matches, expected);
    for (size_t span : {size_t{0}, size_t{1}, size_t{13}, size_t{4096}}) {
      SCOPED_TRACE(span);
      for (const TOutcome& r : {Decode(stream, span, kDeflate64Codes),
                                DecodeDirect(stream, expected.size(), span, kDeflate64Codes)}) {
        ASSERT_TRUE(r.Ok);
        ASSERT_EQ(r.Output.size(), expected.size());
        ASSERT_TRUE(r.Output == expected);
      }
    }
    const TOutcome plain = Decode(stream);
    // Plain deflate reads 285 as length 258 with no extra bits and codes 30 and 31 as invalid. So
    // a stream using either must not decode there to the same bytes, and one using neither must.
    EXPECT_EQ(!(plain.Ok && plain.Output == expected), c.plainDiffers);
  }
}

// A buffer one byte short of a long match fails instead of writing past its end.
TEST(Inflate64, DirectBufferTooSmallForALongMatchFails) {
  Bytes expected;
  // A 65538-byte match from 65536 back after 70000 bytes of history needs the whole buffer; the
  // buffer given is one byte smaller.
  const Bytes stream = Deflate64Stream(Random(70000, 65), {{65538, 65536, true}}, expected);
  const TOutcome r = DecodeDirect(stream, expected.size() - 1, 0, kDeflate64Codes);
  EXPECT_FALSE(r.Ok);
  // The decoder may stop anywhere before the end, but never write more than the buffer holds.
  EXPECT_LE(r.Output.size(), expected.size() - 1);
}

// A dynamic block may define 32 distance codes in Deflate64 and at most 30 in deflate; a
// distance before the first byte reads zeros as in deflate.
TEST(Inflate64, DynamicBlockWithThirtyTwoDistanceCodes) {
  const std::vector<uint16_t> literal = Lengths(286, {{'a', 2}, {'b', 2}, {256, 2}, {285, 2}});
  // Thirty-two 5-bit codes fill the distance code space exactly, which HDIST can only ask for in
  // Deflate64.
  std::vector<uint16_t> distance(32, 5);
  const TDynamicBlock block(literal, distance);
  TBitWriter w;
  block.PutHeader(w, true);
  block.PutSymbol(w, 'a');
  block.PutSymbol(w, 'b');
  // 1000 extra bits give length 1003. Distance code 1 is distance 2, so the copy repeats "ab".
  block.PutSymbol(w, 285);  // 3 + 1000 bytes from 2 back: "abab..."
  w.Put(1000, 16);
  block.PutDistanceCode(w, 1);
  block.PutSymbol(w, 285);  // 3 bytes from 49153 + 5 back: before the first byte
  w.Put(0, 16);
  // Code 31 starts at 49153; its 14 extra bits of 5 make distance 49158, far before the 1005 bytes
  // written, so three zeros follow.
  block.PutDistanceCode(w, 31);
  w.Put(5, 14);
  block.PutSymbol(w, 256);
  const Bytes stream = w.Finish();

  Bytes expected = Text("ab");
  // Each new byte repeats the one two back, which turns "ab" into 1005 bytes of "abab...".
  for (int i = 0; i < 1003; ++i) expected.push_back(expected[expected.size() - 2]);
  expected.insert(expected.end(), 3, 0);
  const TOutcome r = Decode(stream, 0, kDeflate64Codes);
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(r.Output == expected);
  // Plain deflate refuses 32 distance lengths, so the same stream fails there.
  EXPECT_FALSE(Decode(stream).Ok);  // HDIST 32 is too many for deflate
}

}  // namespace
}  // namespace zipkit
