// Method 93 through libzstd.
#include <zstd.h>

#include "support/errors.h"
#include "unzip/codecs/codec_driver.h"
#include "unzip/codecs/codecs.h"
#include "unzip/unzip_helper.h"

namespace zipkit {

namespace {

// Wraps one libzstd decompression context as a codec that the helper's RunCodec drives; the
// context is made here and freed in the destructor.
class TZstdCodec : public TAbCodec {
 public:
  TZstdCodec() : ctx_(ZSTD_createDCtx()) {
    // ZSTD_createDCtx returns null when it cannot allocate, and that is raised as bad data under
    // the method's name.
    if (!ctx_) throw EAbZipBadData("Zstandard");
  }
  ~TZstdCodec() override { ZSTD_freeDCtx(ctx_); }

  // Lets ZSTD_decompressStream take what it can from [In, InEnd) into [Out, OutEnd), and advances
  // both pointers by what it used before checking for an error. It returns true only when a frame
  // has just ended and the input span is used up.
  bool Step(const uint8_t*& In, const uint8_t* InEnd, uint8_t*& Out, uint8_t* OutEnd,
            bool) override {
    ZSTD_inBuffer in{In, static_cast<size_t>(InEnd - In), 0};
    ZSTD_outBuffer out{Out, static_cast<size_t>(OutEnd - Out), 0};
    const size_t rc = ZSTD_decompressStream(ctx_, &out, &in);
    In += in.pos;
    Out += out.pos;
    if (ZSTD_isError(rc)) throw EAbZipBadData("Zstandard");
    // A frame has ended; further frames may follow in the same span.
    return rc == 0 && In == InEnd;
  }

 private:
  ZSTD_DCtx* ctx_;
};

}  // namespace

void DecodeZstd(TAbUnzipHelper& Helper) {
  TZstdCodec codec;
  Helper.RunCodec(codec, "Zstandard");
}

}  // namespace zipkit
