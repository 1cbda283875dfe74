#include "unzip/codecs/codec_driver.h"

#include "support/errors.h"
#include "unzip/unzip_helper.h"

namespace zipkit {

void RunCodec(TAbUnzipHelper& H, TAbCodec& Codec, const char* Name) {
  const uint8_t* in = nullptr;
  const uint8_t* in_end = nullptr;
  uint8_t* const out_begin = H.OutBuffer.data();
  uint8_t* const out_end = out_begin + TAbUnzipHelper::kOutBufferSize;
  const int64_t expected = H.ExpectedSize;
  for (;;) {
    if (in == in_end && !H.InputEnded) {
      H.FillInput();
      if (H.InputEnded) {
        in = in_end = nullptr;
      } else {
        in = H.InBuffer;
        in_end = H.InBuffer + H.InCount;
        H.InNext = H.InCount + 1;
      }
    }
    const uint8_t* const in_before = in;
    uint8_t* out = out_begin + H.OutFill;
    uint8_t* const out_before = out;
    const bool ended = Codec.Step(in, in_end, out, out_end, H.InputEnded);
    H.OutFill = static_cast<int32_t>(out - out_begin);
    // A lying header must not make us write more than it declared: the excess is dropped
    // before the failure flushes what the buffer holds.
    if (H.OutFlushed + static_cast<int64_t>(H.OutFill) > expected) {
      H.OutFill = static_cast<int32_t>(expected - H.OutFlushed);
      throw EAbZipBadData(Name);
    }
    if (ended || out == out_end) H.FlushOutput();
    if (ended) break;
    // Nothing taken and nothing given: the data was cut short, or the library is stuck.
    if (in == in_before && out == out_before && (H.InputEnded || in != in_end))
      throw EAbZipBadData(Name);
  }
  if (H.OutFlushed != expected) throw EAbZipBadData(Name);
}

}  // namespace zipkit
