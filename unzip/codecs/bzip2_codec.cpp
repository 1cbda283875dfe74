// Method 12 through libbz2.
#include <bzlib.h>

#include <cstring>

#include "support/errors.h"
#include "unzip/codecs/codec_driver.h"
#include "unzip/codecs/codecs.h"
#include "unzip/unzip_helper.h"

namespace zipkit {

namespace {

class TBzip2Codec : public TAbCodec {
 public:
  TBzip2Codec() {
    // Zeroing leaves the allocator fields null, so libbz2 uses its default allocation.
    std::memset(&s_, 0, sizeof s_);
    // Verbosity 0 and small 0 select the normal, faster decoding mode.
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw EAbZipBadData("BZip2");
  }
  ~TBzip2Codec() override { BZ2_bzDecompressEnd(&s_); }

  bool Step(const uint8_t*& In, const uint8_t* InEnd, uint8_t*& Out, uint8_t* OutEnd,
            bool) override {
    // The Finish argument is unused because the bzip2 stream marks its own end.
    s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(In));
    s_.avail_in = static_cast<unsigned>(InEnd - In);
    s_.next_out = reinterpret_cast<char*>(Out);
    s_.avail_out = static_cast<unsigned>(OutEnd - Out);
    const int rc = BZ2_bzDecompress(&s_);
    In = reinterpret_cast<const uint8_t*>(s_.next_in);
    Out = reinterpret_cast<uint8_t*>(s_.next_out);
    // BZ_OK also covers a call that made no progress; RunCodec decides whether that means
    // truncated data.
    if (rc == BZ_STREAM_END) return true;
    if (rc != BZ_OK) throw EAbZipBadData("BZip2");
    return false;
  }

 private:
  bz_stream s_;
};

}  // namespace

void DecodeBzip2(TAbUnzipHelper& Helper) {
  // A stack codec releases the libbz2 state through its destructor even when RunCodec throws.
  TBzip2Codec codec;
  Helper.RunCodec(codec, "BZip2");
}

}  // namespace zipkit
