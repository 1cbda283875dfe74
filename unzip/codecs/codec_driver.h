// TAbCodec: one library's streaming decoder behind a common step. TAbUnzipHelper::RunCodec
// (codec_driver.cpp) is the loop that feeds it the decompressor's input blocks and hands its
// output on. The loop, not the library, decides when the data is damaged: a library error,
// input that ends before the stream does, a step that takes and gives nothing, or output beyond
// or short of the declared size.
#pragma once

#include <cstdint>

namespace zipkit {

class TAbCodec {
 public:
  virtual ~TAbCodec() = default;
  // Decodes from [In, InEnd) into [Out, OutEnd) and moves both past what it used. Finish is
  // true once no input follows the span. Returns true when the stream has ended; raises
  // EAbZipBadData when the library rejects the data.
  virtual bool Step(const uint8_t*& In, const uint8_t* InEnd, uint8_t*& Out, uint8_t* OutEnd,
                    bool Finish) = 0;
};

}  // namespace zipkit
