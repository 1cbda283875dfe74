// TPackedInput: where every decoder takes an entry's compressed bytes from. Inflate, the older
// methods' decoders and the library codecs all read through it, block by block; the
// decompressor hands out its input blocks (decrypted, across volumes), tests, benchmarks and
// fuzz targets a buffer in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipkit {

class TPackedInput {
 public:
  virtual ~TPackedInput() = default;
  // The next block, valid until the following call; false once the data is used up. A block may
  // end a volume of a spanned set, so a decoder asks for the next one only when it needs a byte
  // beyond the current block.
  virtual bool NextBlock(const uint8_t*& Data, size_t& Size) = 0;
};

// Bytes in memory, handed out in blocks of at most BlockSize bytes (0: all in one block). Tests
// cut them small to cross block edges everywhere.
class TPackedMemoryInput final : public TPackedInput {
 public:
  TPackedMemoryInput(const uint8_t* Data, size_t Size, size_t BlockSize = 0)
      : data_(Data), size_(Size), block_(BlockSize == 0 ? Size : BlockSize) {}

  bool NextBlock(const uint8_t*& Data, size_t& Size) override {
    if (taken_ == size_) return false;
    Size = size_ - taken_ < block_ ? size_ - taken_ : block_;
    Data = data_ + taken_;
    taken_ += Size;
    ++blocks_;
    return true;
  }

  size_t Taken() const { return taken_; }  // bytes handed out so far
  int Blocks() const { return blocks_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t block_;
  size_t taken_ = 0;
  int blocks_ = 0;
};

}  // namespace zipkit
