// The extra field of a header: blocks of a 16-bit id, a 16-bit size and that many bytes of data,
// one after the other. The ZIP64 values, the AES parameters, the Unix time stamp and the Unicode
// name all travel in such blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/byte_cursor.h"

namespace zipkit {

constexpr size_t kExtraBlockHeaderSize = 4;  // id and size

struct TExtraBlock {
  uint16_t Id = 0;
  size_t Offset = 0;      // of the block's id within the field
  std::string_view Data;  // the bytes after the block's size, within the field

  size_t Length() const { return kExtraBlockHeaderSize + Data.size(); }
};

// Walks the blocks front to back. A block whose size runs past the end of the field ends the
// walk: behind a block cut short nothing can be trusted to begin where it seems to.
class TExtraFieldReader {
 public:
  explicit TExtraFieldReader(std::string_view Extra) : size_(Extra.size()), in_(Extra) {}
  // The next whole block, or false at the end of the field.
  bool Next(TExtraBlock& Block);

 private:
  size_t size_;
  TByteReader in_;
};

// The first whole block with the id Id, if there is one.
std::optional<TExtraBlock> FindExtraBlock(std::string_view Extra, uint16_t Id);

// The block of id Id around Data (at most 65535 bytes).
std::string ExtraBlock(uint16_t Id, std::string_view Data);

}  // namespace zipkit
