// Methods 8 and 9 inside the decompressor: the inflate decoder reads the decompressor's input
// blocks and its output goes through the output buffer with the cut points of a byte-at-a-time
// buffer (flushed when full and when the item's size is reached), so that the CRC-32, the
// progress reports and the abort check see what byte-by-byte storing would show.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/errors.h"
#include "unzip/inflate.h"
#include "unzip/unzip_helper.h"

namespace zipkit {

class TAbUnzipHelper::TInflateOutput final : public TAbInflater::TOutput {
 public:
  explicit TInflateOutput(TAbUnzipHelper& Helper) : h_(Helper) {}

  void Put(const uint8_t* Data, size_t Count) override {
    while (Count != 0) {
      // The buffer is flushed when it is full and when the output reaches the expected size.
      const int64_t total = h_.OutFlushed + h_.OutFill;
      int64_t room = TAbUnzipHelper::kOutBufferSize - h_.OutFill;
      const int64_t expected = h_.Shape.UnpackedSize;
      if (total < expected) room = std::min<int64_t>(room, expected - total);
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(room, static_cast<int64_t>(Count)));
      const bool flush = n == room;
      if (flush && h_.OutFill == 0) {
        // A whole piece: write it from where it lies; FlushOutput then only reports progress.
        h_.WriteToSink(Data, n);
        h_.FlushOutput();
      } else {
        std::memcpy(h_.OutBuffer.get() + h_.OutFill, Data, static_cast<size_t>(n));
        h_.OutFill += n;
        if (flush) h_.FlushOutput();
      }
      Data += n;
      Count -= static_cast<size_t>(n);
    }
  }

 private:
  TAbUnzipHelper& h_;
};

namespace {

void RunInflater(TPackedInput& Input, TAbInflater::TOutput& Output, int64_t ExpectedSize,
                 const TInflateCodes& Codes) {
  // The hint only sizes the window, so a size past what size_t holds is as good as unknown.
  const size_t hint = ExpectedSize > 0 && static_cast<uint64_t>(ExpectedSize) <= SIZE_MAX
                          ? static_cast<size_t>(ExpectedSize)
                          : 0;
  TAbInflater inflater(Input, Output, hint, Codes);
  inflater.Run();
}

}  // namespace

void TAbUnzipHelper::Inflate() {
  TInflateOutput output(*this);
  RunInflater(*this, output, Shape.UnpackedSize, kDeflateCodes);
}

void TAbUnzipHelper::Inflate64() {
  TInflateOutput output(*this);
  RunInflater(*this, output, Shape.UnpackedSize, kDeflate64Codes);
}

}  // namespace zipkit
