#include "compress/zip_helper.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "compress/deflate_levels.h"
#if ZIPKIT_CODEC_LIBRARIES
#include "compress/codecs/library_encoders.h"
#endif
#include "support/crc32.h"
#include "support/errors.h"
#include "support/numeric.h"
#include "zip/zdecoder.h"

namespace zipkit {

int LevelForOption(TAbZipDeflationOption Option) {
  switch (Option) {
    case doMaximum: return 9;
    case doFast: return 3;
    case doSuperFast: return 1;
    default: return 5;
  }
}

namespace {

// Bytes moved per read and write by the stored copy.
constexpr int32_t kCopyChunk = 8192;

}  // namespace

// Hands the deflater the source's bytes, at most InputSize of them, keeping the CRC-32 and
// reporting progress.
class TAbZipHelper::TSourceReader : public TDeflateInput {
 public:
  explicit TSourceReader(TAbZipHelper& helper) : helper_(helper) {}

  int32_t ReadInput(uint8_t* Buffer, int32_t Count) override {
    const int32_t want =
        static_cast<int32_t>(std::min<int64_t>(Count, helper_.InputSize - bytes_read));
    if (want <= 0) return 0;
    const int32_t n = std::min(helper_.source_.Read(Buffer, want), want);
    if (n <= 0) return 0;
    UpdateCrc32(crc, Buffer, n);
    bytes_read += n;
    if (bytes_read % 1024 == 0 || bytes_read == helper_.InputSize) {
      bool abort = false;
      helper_.ReportPercent(PercentOf(bytes_read, helper_.InputSize), abort);
      if (abort) throw EAbUserAbort();
    }
    return n;
  }

  int64_t bytes_read = 0;
  uint32_t crc = 0xFFFFFFFF;

 private:
  TAbZipHelper& helper_;
};

// Writes the entry's bytes to the target, encrypted when there is a cipher (through a copy:
// the deflater's bytes, stored blocks straight from its window among them, stay as they are).
// A target that fails or takes fewer bytes than given is full as far as the entry is concerned.
class TAbZipHelper::TTargetWriter : public TDeflateOutput {
 public:
  TTargetWriter(TStream& target, TEncryptHook cipher)
      : target_(target), cipher_(std::move(cipher)) {
    if (cipher_) scratch_.resize(kCopyChunk);
  }

  void WriteOutput(const uint8_t* Buffer, int32_t Count) override {
    if (!cipher_) {
      Put(Buffer, Count);
      return;
    }
    while (Count > 0) {
      const int32_t n = std::min(Count, kCopyChunk);
      std::copy_n(Buffer, n, scratch_.data());
      cipher_(scratch_.data(), n);
      Put(scratch_.data(), n);
      Buffer += n;
      Count -= n;
    }
  }

 private:
  void Put(const uint8_t* Buffer, int32_t Count) { WriteEntryBytes(target_, Buffer, Count); }

  TStream& target_;
  TEncryptHook cipher_;
  std::vector<uint8_t> scratch_;
};

void WriteEntryBytes(TStream& Target, const uint8_t* Buffer, int64_t Count) {
  while (Count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX));
    int32_t written = 0;
    try {
      written = Target.Write(Buffer, n);
    } catch (const Exception&) {
      throw EAbZipStreamFull();
    }
    if (written != n) throw EAbZipStreamFull();
    Buffer += n;
    Count -= n;
  }
}

TAbZipHelper::TEncryptHook TAbZipHelper::Cipher() const {
  if (decoder_ == nullptr) return Encrypt;
  TAbZDecoder* decoder = decoder_;
  return [decoder](uint8_t* Buffer, int32_t Count) { decoder->EncryptBuffer(Buffer, Count); };
}

TAbZipHelper::TAbZipHelper(TStream& Source, TAbZDecoder* Decoder, TStream& Target)
    : InputSize(Source.Size()), source_(Source), decoder_(Decoder), target_(Target) {}

void TAbZipHelper::ReportPercent(uint8_t Percent, bool& Abort) {
  if (!OnProgress || Percent == last_percent_) return;
  last_percent_ = Percent;
  OnProgress(Percent, Abort);
}

void TAbZipHelper::Compress() {
  InputSize = std::max<int64_t>(InputSize, 0);
  const int64_t start = target_.Position();
  switch (Method) {
    case kStored:
      StoreCopy();
      break;
    case kDeflated:
    case kBestMethod:
      DeflateStream(LevelForOption(DeflationOption));
      if (Method == kBestMethod) {
        if (CompressedSize >= InputSize) {
          // Deflate did not pay: the data goes in as it is, over what deflate wrote. The key
          // stream has moved on, so an encrypted entry starts again with a fresh header.
          if (decoder_ != nullptr) {
            target_.Seek(start - TAbZDecoder::kHeaderSize, soFromBeginning);
            decoder_->MakeHeader();
          } else if (RestartEncryption) {
            RestartEncryption();
          } else {
            target_.Seek(start, soFromBeginning);
          }
          Method = kStored;
          StoreCopy();
          target_.SetSize(target_.Position());
        } else {
          Method = kDeflated;
        }
      }
      break;
    default:
      LibraryStream(Method);
      break;
  }
  CRC32 = ~CRC32;
}

void TAbZipHelper::StoreCopy() {
  source_.Seek(0, soFromBeginning);
  TTargetWriter writer(target_, Cipher());
  std::vector<uint8_t> buffer(kCopyChunk);
  uint32_t crc = 0xFFFFFFFF;
  int64_t copied = 0;
  while (copied < InputSize) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(kCopyChunk, InputSize - copied));
    const int32_t n = std::min(source_.Read(buffer.data(), want), want);
    if (n <= 0) break;
    UpdateCrc32(crc, buffer.data(), n);
    writer.WriteOutput(buffer.data(), n);
    copied += n;
    bool abort = false;
    ReportPercent(PercentOf(copied, InputSize), abort);
    if (abort) throw EAbUserAbort();
  }
  CRC32 = crc;
  InputSize = copied;
  CompressedSize = copied;
}

void TAbZipHelper::DeflateStream(int Level) {
  DataType = dtUnknown;
  source_.Seek(0, soFromBeginning);
  TSourceReader reader(*this);
  TTargetWriter writer(target_, Cipher());
  const TDeflateResult result = TDeflater(Level).Run(reader, writer);
  CRC32 = reader.crc;
  DataType = result.DataType;
  InputSize = reader.bytes_read;
  CompressedSize = result.CompressedSize;
}

// Methods 12, 14, 93 and 95 through the libraries' encoders, where the build has them.
void TAbZipHelper::LibraryStream(uint16_t ZipMethod) {
#if ZIPKIT_CODEC_LIBRARIES
  if (const TLibraryEncoder encoder = FindLibraryEncoder(ZipMethod)) {
    source_.Seek(0, soFromBeginning);
    TSourceReader reader(*this);
    TTargetWriter writer(target_, Cipher());
    const int64_t written = encoder(LevelForOption(DeflationOption), reader, writer);
    CRC32 = reader.crc;
    InputSize = reader.bytes_read;
    CompressedSize = static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX));
    return;
  }
#endif
  (void)ZipMethod;
  throw EAbZipUnsupported();
}

}  // namespace zipkit
