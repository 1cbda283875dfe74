/*
 * Reads and builds the blocks of a ZIP header's extra field. Next steps a byte reader over the
 * field one block at a time, FindExtraBlock walks with it to the first block of an id, and
 * ExtraBlock writes one id, size and data block.
 */
#include "zip/zip_extra_field.h"

namespace zipkit {

bool TExtraFieldReader::Next(TExtraBlock& Block) {
  if (in_.Remaining() < kExtraBlockHeaderSize) return false;
  // Offset counts from the field's start as the bytes already consumed: a second block behind a
  // 9-byte first block gets 9.
  Block.Offset = size_ - in_.Remaining();
  Block.Id = in_.U16();
  const uint16_t size = in_.U16();
  if (size > in_.Remaining()) {
    // Emptying the reader makes every later Next fail as well, so nothing behind a cut block is
    // read.
    in_ = TByteReader();
    return false;
  }
  Block.Data = in_.Bytes(size);
  return true;
}

std::optional<TExtraBlock> FindExtraBlock(std::string_view Extra, uint16_t Id) {
  TExtraFieldReader blocks(Extra);
  for (TExtraBlock block; blocks.Next(block);)
    if (block.Id == Id) return block;
  return std::nullopt;
}

std::string ExtraBlock(uint16_t Id, std::string_view Data) {
  std::string block;
  block.reserve(kExtraBlockHeaderSize + Data.size());
  TByteWriter(block).U16(Id).U16(static_cast<uint16_t>(Data.size())).Bytes(Data);
  return block;
}

}  // namespace zipkit
