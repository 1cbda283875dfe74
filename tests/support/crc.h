// The CRC-32 of test data (pre- and post-inverted, as ZIP records hold it), from the engine's
// routine, which its own tests hold against zlib's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/crc32.h"

namespace zipkit::testing {

inline uint32_t Crc32Of(const void* Data, size_t Size) {
  return ~Crc32Update(0xFFFFFFFFu, static_cast<const uint8_t*>(Data), Size);
}
inline uint32_t Crc32Of(std::string_view Data) { return Crc32Of(Data.data(), Data.size()); }
inline uint32_t Crc32Of(const std::vector<uint8_t>& Data) {
  return Crc32Of(Data.data(), Data.size());
}

}  // namespace zipkit::testing
