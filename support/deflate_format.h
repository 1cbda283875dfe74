// The deflate format (RFC 1951) and its 64 KiB variant Deflate64, as the encoder (compress/) and
// the decoder (unzip/inflate*) both see it: the alphabets, the length and distance codes with
// their bases and extra bits, the order of the code length code lengths, the fixed codes and
// the canonical assignment of codes to lengths. Everything here is known at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "support/bit_reverse.h"

namespace zipkit::deflate_format {

inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 258;
inline constexpr int kLiteralCodes = 256;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kLengthCodes = 29;                                 // symbols 257..285
inline constexpr int kLitLenCodes = kLiteralCodes + 1 + kLengthCodes;  // 286
inline constexpr int kFixedLitLenCodes = 288;  // 286 and 287 take part in the fixed code only
inline constexpr int kDistCodes = 30;
inline constexpr int kFixedDistCodes = 32;     // 30 and 31: in the fixed code; Deflate64 uses them
inline constexpr int kCodeLengthCodes = 19;
inline constexpr int kMaxCodeLength = 15;
inline constexpr int kMaxCodeLengthCodeLength = 7;
inline constexpr int kFixedDistLength = 5;

// How far back a distance reaches.
inline constexpr uint32_t kWindowSize = 32768;

// Deflate64: a 64 KiB window, distance codes 30 and 31, and length symbol 285 with 16 extra
// bits on a base of 3 instead of the fixed length 258.
inline constexpr uint32_t kDeflate64WindowSize = 65536;
inline constexpr int kDeflate64DistCodes = 32;
inline constexpr int kDeflate64MaxMatch = 3 + 0xFFFF;

// Code length alphabet: 0..15 are lengths; these three repeat.
inline constexpr int kRepeatPrevious = 16;  // 3..6 copies of the previous length, 2 extra bits
inline constexpr int kRepeatZero3 = 17;     // 3..10 zeros, 3 extra bits
inline constexpr int kRepeatZero11 = 18;    // 11..138 zeros, 7 extra bits

inline constexpr std::array<uint8_t, kLengthCodes> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance codes 0..31; deflate ends at 29.
inline constexpr std::array<uint8_t, kDeflate64DistCodes> kDistExtra = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
inline constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which a dynamic block sends the code length code lengths.
inline constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The shortest match length of each length code: each code starts where the one before it ends,
// except the last, which is 258 alone.
inline constexpr std::array<uint16_t, kLengthCodes> kLengthBase = [] {
  std::array<uint16_t, kLengthCodes> base{};
  int length = kMinMatch;
  for (int code = 0; code < kLengthCodes - 1; ++code) {
    base[code] = static_cast<uint16_t>(length);
    length += 1 << kLengthExtra[code];
  }
  base[kLengthCodes - 1] = kMaxMatch;
  return base;
}();

// Deflate64's length codes: the last one covers 3..65538.
inline constexpr std::array<uint8_t, kLengthCodes> kDeflate64LengthExtra = [] {
  auto extra = kLengthExtra;
  extra[kLengthCodes - 1] = 16;
  return extra;
}();
inline constexpr std::array<uint16_t, kLengthCodes> kDeflate64LengthBase = [] {
  auto base = kLengthBase;
  base[kLengthCodes - 1] = kMinMatch;
  return base;
}();

// The shortest distance of each distance code; Deflate64's codes 30 and 31 start at 32769 and
// 49153.
inline constexpr std::array<uint16_t, kDeflate64DistCodes> kDistBase = [] {
  std::array<uint16_t, kDeflate64DistCodes> base{};
  uint32_t dist = 1;
  for (int code = 0; code < kDeflate64DistCodes; ++code) {
    base[code] = static_cast<uint16_t>(dist);
    dist += 1u << kDistExtra[code];
  }
  return base;
}();

static_assert(kLengthBase[kLengthCodes - 2] + (1 << kLengthExtra[kLengthCodes - 2]) - 1 ==
                  kMaxMatch,
              "code 284 reaches 258 too, which the encoder sends as 285");
static_assert(kDistBase[kDistCodes - 1] + (1u << kDistExtra[kDistCodes - 1]) - 1 == kWindowSize);
static_assert(kDistBase[30] == 32769 && kDistBase[31] == 49153);
static_assert(kDistBase[31] + (1u << kDistExtra[31]) - 1 == kDeflate64WindowSize);
static_assert(kDeflate64LengthBase[kLengthCodes - 1] + (1 << 16) - 1 == kDeflate64MaxMatch);

// The first code of each length in a canonical code (RFC 1951, 3.2.2), from the number of codes
// of each length (Count[0] is ignored). Codes of one length are numbered on from it, in symbol
// order.
constexpr std::array<uint32_t, kMaxCodeLength + 1> FirstCodes(
    const uint16_t (&Count)[kMaxCodeLength + 1]) {
  std::array<uint32_t, kMaxCodeLength + 1> next{};
  uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
    code = (code + (bits > 1 ? Count[bits - 1] : 0)) << 1;
    next[bits] = code;
  }
  return next;
}

// Canonical codes for Lengths[0..N), bit-reversed so that they can be sent least significant bit
// first (0 for unused symbols).
template <typename TLength, typename TCode>
constexpr void AssignCodes(const TLength* Lengths, int N, TCode* Codes) {
  uint16_t count[kMaxCodeLength + 1] = {};
  for (int i = 0; i < N; ++i) ++count[Lengths[i]];
  auto next = FirstCodes(count);
  for (int i = 0; i < N; ++i) {
    const int len = Lengths[i];
    Codes[i] =
        static_cast<TCode>(len != 0 ? ReverseLowBits(static_cast<uint16_t>(next[len]++), len) : 0);
  }
}

// The fixed codes of block type 1.
inline constexpr std::array<uint8_t, kFixedLitLenCodes> kFixedLitLenLength = [] {
  std::array<uint8_t, kFixedLitLenCodes> len{};
  for (int i = 0; i < kFixedLitLenCodes; ++i) len[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return len;
}();
inline constexpr std::array<uint8_t, kFixedDistCodes> kFixedDistLengths = [] {
  std::array<uint8_t, kFixedDistCodes> len{};
  len.fill(kFixedDistLength);
  return len;
}();

}  // namespace zipkit::deflate_format
