// The lookups the encoder derives from the deflate format's tables (support/deflate_format.h).
// Everything here is computed at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "support/deflate_format.h"

namespace zipkit::deflate_detail {

using namespace deflate_format;

// Length code (0..28) of a match length minus 3 (0..255).
constexpr std::array<uint8_t, 256> kLengthCode = [] {
  std::array<uint8_t, 256> table{};
  for (int code = 0; code < kLengthCodes - 1; ++code)
    for (int n = 0; n < (1 << kLengthExtra[code]); ++n)
      table[kLengthBase[code] - kMinMatch + n] = static_cast<uint8_t>(code);
  table[kMaxMatch - kMinMatch] = kLengthCodes - 1;  // 258 takes the last code, not 284's top slot
  return table;
}();

// Distance code of a distance minus 1: entries 0..255 are direct, entries 256..511 serve the
// distances from 256 on, looked up by (distance - 1) >> 7.
constexpr std::array<uint8_t, 512> kDistCodeTable = [] {
  std::array<uint8_t, 512> table{};
  for (int code = 0; code < 16; ++code)
    for (int n = 0; n < (1 << kDistExtra[code]); ++n)
      table[kDistBase[code] - 1 + n] = static_cast<uint8_t>(code);
  for (int code = 16; code < kDistCodes; ++code)
    for (int n = 0; n < (1 << (kDistExtra[code] - 7)); ++n)
      table[256 + ((kDistBase[code] - 1) >> 7) + n] = static_cast<uint8_t>(code);
  return table;
}();

// (The index is chosen before the one load: near and far distances mix unpredictably.)
inline int DistCode(uint32_t dist_minus_1) {
  const uint32_t far = 256 + (dist_minus_1 >> 7);
  return kDistCodeTable[dist_minus_1 < 256 ? dist_minus_1 : far];
}

// The fixed codes of block type 1, bit-reversed ready to send.
constexpr std::array<uint16_t, kFixedLitLenCodes> kFixedLitLenCode = [] {
  std::array<uint16_t, kFixedLitLenCodes> codes{};
  AssignCodes(kFixedLitLenLength.data(), kFixedLitLenCodes, codes.data());
  return codes;
}();
constexpr std::array<uint16_t, kFixedDistCodes> kFixedDistCode = [] {
  std::array<uint16_t, kFixedDistCodes> codes{};
  AssignCodes(kFixedDistLengths.data(), kFixedDistCodes, codes.data());
  return codes;
}();

}  // namespace zipkit::deflate_detail
