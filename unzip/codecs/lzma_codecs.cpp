// Methods 14 (LZMA) and 95 (XZ) through liblzma.
//
// An LZMA entry starts with its own header: the encoder's version (two bytes), the length of
// the properties (two bytes, little-endian; 5) and the properties. Raw LZMA data follows, which
// ends at the unpacked size from the entry's header, or at an end marker when flag bit 1 says
// there is one; a marker before the size is accepted too.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>

#include "support/byte_cursor.h"
#include "support/errors.h"
#include "unzip/codecs/codec_driver.h"
#include "unzip/codecs/codecs.h"
#include "unzip/unzip_helper.h"
#include "zip/zip_records.h"

namespace zipkit {

namespace {

// A dictionary is allocated as the data asks; hostile data may not ask for more than this.
constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;
constexpr size_t kLzmaHeaderSize = 4;
constexpr size_t kLzmaPropertiesSize = 5;

class TLzmaCodecBase : public TAbCodec {
 public:
  TLzmaCodecBase(const char* Name) : name_(Name) {}
  ~TLzmaCodecBase() override { lzma_end(&s_); }

 protected:
  bool Code(const uint8_t*& In, const uint8_t* InEnd, uint8_t*& Out, uint8_t* OutEnd,
            bool Finish) {
    s_.next_in = In;
    s_.avail_in = static_cast<size_t>(InEnd - In);
    s_.next_out = Out;
    s_.avail_out = static_cast<size_t>(OutEnd - Out);
    const lzma_ret rc = lzma_code(&s_, Finish ? LZMA_FINISH : LZMA_RUN);
    In = s_.next_in;
    Out = s_.next_out;
    if (rc == LZMA_STREAM_END) return true;
    // LZMA_BUF_ERROR only says that no progress was possible; the driver judges that.
    if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) throw EAbZipBadData(name_);
    return false;
  }

  lzma_stream s_ = LZMA_STREAM_INIT;
  const char* name_;
};

class TXzCodec : public TLzmaCodecBase {
 public:
  TXzCodec() : TLzmaCodecBase("XZ") {
    if (lzma_stream_decoder(&s_, kMemoryLimit, 0) != LZMA_OK) throw EAbZipBadData(name_);
  }
  bool Step(const uint8_t*& In, const uint8_t* InEnd, uint8_t*& Out, uint8_t* OutEnd,
            bool Finish) override {
    return Code(In, InEnd, Out, OutEnd, Finish);
  }
};

class TLzmaCodec : public TLzmaCodecBase {
 public:
  // UnpackedSize is unknown (the data ends with a marker) when EndMarker is set.
  TLzmaCodec(uint64_t UnpackedSize, bool EndMarker)
      : TLzmaCodecBase("LZMA"), size_(EndMarker ? UINT64_MAX : UnpackedSize) {}

  bool Step(const uint8_t*& In, const uint8_t* InEnd, uint8_t*& Out, uint8_t* OutEnd,
            bool Finish) override {
    if (!started_) {
      // The header may straddle input blocks.
      while (In != InEnd && header_fill_ < kLzmaHeaderSize + kLzmaPropertiesSize)
        header_[header_fill_++] = *In++;
      if (header_fill_ >= kLzmaHeaderSize) {
        TByteReader header(header_, kLzmaHeaderSize);
        header.Skip(2);  // the encoder's version
        if (header.U16() != kLzmaPropertiesSize) throw EAbZipBadData(name_);
      }
      if (header_fill_ < kLzmaHeaderSize + kLzmaPropertiesSize) {
        if (Finish) throw EAbZipBadData(name_);  // cut off inside the header
        return false;
      }
      Start();
    }
    return Code(In, InEnd, Out, OutEnd, Finish);
  }

 private:
  void Start() {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header_ + kLzmaHeaderSize,
                               kLzmaPropertiesSize) != LZMA_OK)
      throw EAbZipBadData(name_);
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // The extended form knows the size and accepts an end marker before it.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<uint32_t>(size_);
    options->ext_size_high = static_cast<uint32_t>(size_ >> 32);
    const bool fits = lzma_raw_decoder_memusage(filters) <= kMemoryLimit;
    const bool ready = fits && lzma_raw_decoder(&s_, filters) == LZMA_OK;
    std::free(options);
    if (!ready) throw EAbZipBadData(name_);
    started_ = true;
  }

  uint64_t size_;
  uint8_t header_[kLzmaHeaderSize + kLzmaPropertiesSize] = {};
  size_t header_fill_ = 0;
  bool started_ = false;
};

}  // namespace

void DecodeLzma(TAbUnzipHelper& Helper) {
  TLzmaCodec codec(static_cast<uint64_t>(std::max<int64_t>(Helper.Shape.UnpackedSize, 0)),
                   (Helper.Shape.Flags & kFlagLzmaEndMarker) != 0);
  Helper.RunCodec(codec, "LZMA");
}

void DecodeXz(TAbUnzipHelper& Helper) {
  TXzCodec codec;
  Helper.RunCodec(codec, "XZ");
}

}  // namespace zipkit
