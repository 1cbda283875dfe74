// Little-endian loads and the word-at-a-time match length shared by the match finders.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compress/deflate_tables.h"

namespace zipkit::deflate_detail {

template <typename T>
T LoadLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof v == 2) v = __builtin_bswap16(v);
    if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof v == 8) v = __builtin_bswap64(v);
  }
  return v;
}

// Number of equal bytes at a and b, at most kMaxMatch; compares eight bytes at a time and may
// read up to 263 bytes from each.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b) {
  uint32_t len = 0;
  while (len < static_cast<uint32_t>(kMaxMatch)) {
    const uint64_t diff = LoadLE<uint64_t>(a + len) ^ LoadLE<uint64_t>(b + len);
    if (diff != 0) {
      len += static_cast<uint32_t>(std::countr_zero(diff)) >> 3;
      break;
    }
    len += 8;
  }
  return std::min<uint32_t>(len, kMaxMatch);
}

}  // namespace zipkit::deflate_detail
