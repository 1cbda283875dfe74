/*
 * Runs the deflate encoder: a TDeflater owns its matcher and block writer, allocated once and
 * reused by each Run. A run binds a new bit writer to the output, starts the block writer on it,
 * then lets the matcher feed blocks from the input; the result takes the total from the bit writer
 * and the data type from the block writer. DeflateBuffer and DeflatePiece adapt memory buffers to
 * the input and output interfaces.
 */
#include "compress/deflate.h"

#include <algorithm>
#include <cstring>

#include "compress/bit_writer.h"
#include "compress/block_writer.h"
#include "compress/matcher.h"

namespace zipkit {

namespace deflate_detail {

struct TDeflateState {
  TMatcher matcher;
  TBlockWriter blocks;
};

}  // namespace deflate_detail

TDeflater::TDeflater(int Level)
    : level_(Level), state_(std::make_unique<deflate_detail::TDeflateState>()) {}

TDeflater::~TDeflater() = default;

// A whole stream is one piece with no history and Last set.
TDeflateResult TDeflater::Run(TDeflateInput& Input, TDeflateOutput& Output) {
  return Run(Input, Output, TDeflatePiece{});
}

TDeflateResult TDeflater::Run(TDeflateInput& Input, TDeflateOutput& Output,
                              const TDeflatePiece& Piece) {
  // The bit writer lives only for this run, while the matcher and block tables carry over to the
  // next one.
  deflate_detail::TBitWriter bits(Output);
  state_->blocks.Start(bits);
  state_->matcher.Run(Input, state_->blocks, level_, Piece);
  TDeflateResult result;
  result.CompressedSize = bits.Total();
  result.DataType = state_->blocks.DataType();
  return result;
}

namespace {

class TMemoryInput : public TDeflateInput {
 public:
  TMemoryInput(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  // Returns 0 once the buffer is exhausted, which ends the input; memcpy is skipped when there is
  // nothing left to copy.
  int32_t ReadInput(uint8_t* Buffer, int32_t Count) override {
    const size_t n = std::min(left_, static_cast<size_t>(Count));
    if (n != 0) std::memcpy(Buffer, data_, n);
    data_ += n;
    left_ -= n;
    return static_cast<int32_t>(n);
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

class TVectorOutput : public TDeflateOutput {
 public:
  explicit TVectorOutput(std::vector<uint8_t>& out) : out_(out) {}
  void WriteOutput(const uint8_t* Buffer, int32_t Count) override {
    out_.insert(out_.end(), Buffer, Buffer + Count);
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace

std::vector<uint8_t> DeflateBuffer(const uint8_t* Data, size_t Size, int Level) {
  std::vector<uint8_t> out;
  // Only a first guess: the vector grows when data that does not compress comes out larger.
  out.reserve(Size / 2 + 64);
  TMemoryInput input(Data, Size);
  TVectorOutput output(out);
  // A temporary deflater allocates its tables for this one call; DeflatePiece reuses the caller's
  // deflater instead.
  TDeflater(Level).Run(input, output);
  return out;
}

TDeflateResult DeflatePiece(TDeflater& Deflater, const uint8_t* Data, size_t Size,
                            const TDeflatePiece& Piece, std::vector<uint8_t>& Out) {
  TMemoryInput input(Data, Size);
  TVectorOutput output(Out);
  return Deflater.Run(input, output, Piece);
}

}  // namespace zipkit
