// What a program sees of one entry of an archive.
#pragma once

#include <cstdint>
#include <string>

namespace zipkit {

// Local date and time of an entry; seconds are even (the format's resolution).
struct DateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

struct Entry {
  // "/" between folders; the UTF-8 name when the entry records one beside the stored name.
  std::string name;
  std::uint64_t size = 0;             // bytes when uncompressed
  std::uint64_t compressed_size = 0;  // bytes in the archive
  std::uint32_t crc32 = 0;
  // 0 stored, 1 shrunk, 2-5 reduced, 6 imploded, 8 deflated.
  std::uint16_t method = 0;
  DateTime modified;
  std::uint32_t attributes = 0;  // external attributes; DOS bits in the low byte
  std::uint32_t mode = 0;        // Unix type and permission bits when the entry has them, else 0
  bool is_folder = false;
  bool encrypted = false;
};

}  // namespace zipkit
