// The compression methods by number: the name a message gives each and the version needed to
// extract that its entries must record. Whether a method can be decoded is the extraction
// side's business (unzip/decoders.h); this table only describes the format.
#pragma once

#include <cstdint>
#include <string>

namespace zipkit {

// Method numbers beyond the classic ones.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;
constexpr uint16_t kMethodPpmd = 98;
constexpr uint16_t kMethodAes = 99;  // encrypted; the real method is in the 0x9901 extra field

struct TZipMethodInfo {
  uint16_t Method;
  const char* Name;
  uint8_t VersionNeeded;  // major * 10 + minor
};

// The method's row, or nullptr for a number no known writer uses.
const TZipMethodInfo* FindZipMethod(uint16_t Method);
// "Deflate64", or "method 200" for a number without a row.
std::string ZipMethodName(uint16_t Method);
// The version an entry of this method needs (20 for a number without a row).
uint8_t ZipMethodVersion(uint16_t Method);

}  // namespace zipkit
