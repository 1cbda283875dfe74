// The decoders of the older methods inside the decompressor. They take its input blocks whole
// (decrypted, across volumes) and give their output to its sink, with the CRC-32, the progress
// reports and the final flush falling where the decompressor's byte-at-a-time buffer would have
// put them.
#include <cstring>
#include <limits>

#include "support/errors.h"
#include "support/numeric.h"
#include "unzip/explode.h"
#include "unzip/legacy_io.h"
#include "unzip/unreduce.h"
#include "unzip/unshrink.h"
#include "unzip/unzip_helper.h"

namespace zipkit {

class TAbUnzipHelper::TLegacyOutput final : public legacy::Output {
 public:
  explicit TLegacyOutput(TAbUnzipHelper& H) : h_(H) {}

  void Write(const uint8_t* Data, int32_t Size) override {
    CheckRoom(Size);
    h_.WriteToSink(Data, Size);
  }
  // Into the output buffer: the decompressor's last flush writes them.
  void Leave(const uint8_t* Data, int32_t Size) override {
    CheckRoom(Size);
    std::memcpy(h_.OutBuffer.get(), Data, static_cast<size_t>(Size));
    h_.OutFill = Size;
  }
  int64_t ProgressDue() override {
    // Without a hook nothing remembers the last percentage; report each change once.
    const uint8_t last = h_.ProgressHook ? h_.LastPercent : Percent(h_.OutFlushed);
    return legacy::FirstCountWithNewPercent(h_.OutFlushed, h_.Shape.UnpackedSize, last,
                                            [this](int64_t c) { return Percent(c); });
  }
  void Progress() override {
    bool abort = false;
    const uint8_t percent = Percent(h_.OutFlushed);
    if (percent != h_.LastPercent) h_.ReportProgress(percent, abort);
    if (abort) throw EAbUserAbort();
  }

 private:
  uint8_t Percent(int64_t Count) const {
    return PercentOf(Count, h_.Shape.UnpackedSize);
  }
  // Output sizes are signed 64-bit: a stream that decodes to more is damaged.
  void CheckRoom(int32_t Size) const {
    constexpr int64_t kMaxSize = std::numeric_limits<int64_t>::max();
    if (Size > kMaxSize - h_.OutFlushed - h_.OutFill) throw EAbZipBadCRC();
  }

  TAbUnzipHelper& h_;
};

// Runs a decoder; data it refuses to follow fails the item as damaged.
template <typename Decode>
void TAbUnzipHelper::RunLegacy(Decode&& Run) {
  TLegacyOutput out(*this);
  try {
    Run(*this, out);
  } catch (const legacy::CorruptInput&) {
    throw EAbZipBadCRC();
  } catch (const legacy::InvalidFactor&) {
    throw EAbZipInvalidFactor();
  }
}

void TAbUnzipHelper::Unshrink() {
  RunLegacy([&](TPackedInput& In, legacy::Output& Out) {
    legacy::Unshrink(In, Out, Shape.UnpackedSize);
  });
}

void TAbUnzipHelper::Unreduce() {
  RunLegacy([&](TPackedInput& In, legacy::Output& Out) {
    legacy::Unreduce(In, Out, Shape.UnpackedSize, Shape.Method - 1);
  });
}

void TAbUnzipHelper::Explode() {
  RunLegacy([&](TPackedInput& In, legacy::Output& Out) {
    legacy::Explode(In, Out, Shape.UnpackedSize, Shape.Dictionary == 2, Shape.Trees == 3);
  });
}

}  // namespace zipkit
