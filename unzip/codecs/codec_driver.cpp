#include "unzip/codecs/codec_driver.h"

#include "support/errors.h"
#include "unzip/unzip_helper.h"

namespace zipkit {

void TAbUnzipHelper::RunCodec(TAbCodec& Codec, const char* Name) {
  const uint8_t* in = nullptr;
  const uint8_t* in_end = nullptr;
  bool in_ended = false;
  uint8_t* const out_begin = OutBuffer.get();
  uint8_t* const out_end = out_begin + kOutBufferSize;
  const int64_t expected = Shape.UnpackedSize;
  for (;;) {
    if (in == in_end && !in_ended) {
      size_t size = 0;
      in_ended = !NextBlock(in, size);
      if (in_ended) in = nullptr;
      in_end = in_ended ? nullptr : in + size;
    }
    const uint8_t* const in_before = in;
    uint8_t* out = out_begin + OutFill;
    uint8_t* const out_before = out;
    const bool ended = Codec.Step(in, in_end, out, out_end, in_ended);
    OutFill = static_cast<int32_t>(out - out_begin);
    // A lying header must not make us write more than it declared: the excess is dropped
    // before the failure flushes what the buffer holds.
    if (OutFlushed + static_cast<int64_t>(OutFill) > expected) {
      OutFill = static_cast<int32_t>(expected - OutFlushed);
      throw EAbZipBadData(Name);
    }
    if (ended || out == out_end) FlushOutput();
    if (ended) break;
    // Nothing taken and nothing given: the data was cut short, or the library is stuck.
    if (in == in_before && out == out_before && (in_ended || in != in_end))
      throw EAbZipBadData(Name);
  }
  if (OutFlushed != expected) throw EAbZipBadData(Name);
}

}  // namespace zipkit
