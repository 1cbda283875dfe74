#include "unzip/unzip_helper.h"

#include <algorithm>

#include "support/crc32.h"
#include "support/errors.h"
#include "support/numeric.h"
#include "support/sliding_window.h"
#include "unzip/decoders.h"
#include "zip/zip_item.h"

namespace zipkit {

TEntryShape ShapeOf(const TAbZipItem& Item) {
  TEntryShape shape;
  shape.HeaderOffset = Item.LocalHeaderOffset();
  shape.PackedSize = Item.PackedSize();
  shape.UnpackedSize = Item.UnpackedSize();
  shape.CRC32 = Item.Checksum();
  shape.Method = Item.DirectoryRecord.CompressionMethod;
  shape.Flags = Item.Flags();
  shape.Dictionary = Item.ImplodeDictionary();
  shape.Trees = Item.ImplodeTrees();
  return shape;
}

TAbUnzipHelper::TAbUnzipHelper(std::unique_ptr<TStream>& StreamSlot, TStream& Target,
                               const TEntryShape& Shape)
    : Shape(Shape),
      StreamSlot(StreamSlot),
      Target(Target),
      Sink(&Target),
      OutBuffer(std::make_unique_for_overwrite<uint8_t[]>(kOutBufferSize)) {}

TAbUnzipHelper::~TAbUnzipHelper() = default;

uint32_t TAbUnzipHelper::Decompress() {
  OutFlushed = 0;
  OutFill = 0;
  if (Shape.PackedSize < 0) throw EAbReadError();  // 2 GiB or more
  if (!StreamSlot) throw EAbReadError();
  const TAbDecoder& decoder = DecoderFor(Shape.Method);

  std::unique_ptr<TabSlidingWindowStream> window;
  if (decoder.SeeksBack) {
    window = std::make_unique<TabSlidingWindowStream>(Target);
    Sink = window.get();
  } else {
    Sink = &Target;
  }

  auto finish = [&] {
    FlushOutput();
    if (window) window->Flush();  // the chunks it still holds
    window.reset();
    Sink = &Target;
  };
  try {
    InRemaining = Shape.PackedSize;
    if (CheckHeader) InRemaining -= CheckHeader();
    InRemaining -= TrailerSize;
    if (InRemaining < 0) throw EAbReadError();  // smaller than its encryption header
    // Counted once, and only where blocks must stop at a volume's end; the reads below keep it,
    // so no block needs a seek to learn it. A single file's end shows as a short read.
    TStream& in = *StreamSlot;
    VolumeLeft = NextVolume ? std::max<int64_t>(in.Size() - in.Position(), 0) : INT64_MAX;

    try {
      decoder.Decode(*this);
    } catch (const EAbZipException&) {
      // Data that fails to decode may have been tampered with: an authentication code that
      // does not match says so more truly than the decoder's complaint.
      if (CheckTrailer) {
        try {
          CheckTrailerBehindData();
        } catch (const EAbZipBadAuthentication&) {
          throw;
        } catch (...) {
        }
      }
      throw;
    }
    if (CheckTrailer) CheckTrailerBehindData();
  } catch (...) {
    // Keep the first failure; a second one while flushing would only hide it.
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
  return ~CrcRegister;
}

// Changes to the next volume when the current one is used up (spanned sets only).
void TAbUnzipHelper::NextVolumeIfAtEnd() {
  if (!NextVolume || VolumeLeft > 0) return;
  NextVolume();
  if (!StreamSlot) throw EAbReadError();
  TStream& in = *StreamSlot;
  VolumeLeft = std::max<int64_t>(in.Size() - in.Position(), 0);
}

int32_t TAbUnzipHelper::ReadBlock(uint8_t* Buffer, int32_t Capacity, bool Raw) {
  NextVolumeIfAtEnd();
  const int32_t n = static_cast<int32_t>(std::min<int64_t>({InRemaining, Capacity, VolumeLeft}));
  const int32_t got = n > 0 ? StreamSlot->Read(Buffer, n) : 0;
  if (got <= 0) throw EAbReadError();  // cut off while compressed bytes remain
  VolumeLeft -= got;
  if (DecryptBuffer && !Raw) DecryptBuffer(Buffer, got);
  return got;
}

void TAbUnzipHelper::CheckTrailerBehindData() {
  // The code covers all packed bytes, also those behind the end of the compressed stream.
  while (InRemaining > 0) InRemaining -= ReadBlock(InBuffer, kInBufferSize);
  uint8_t trailer[kMaxTrailerSize];
  static_assert(kMaxTrailerSize <= kInBufferSize);
  if (TrailerSize > kMaxTrailerSize) throw EAbReadError();
  InRemaining = TrailerSize;
  for (int32_t got = 0; got < TrailerSize;) {
    const int32_t n = ReadBlock(trailer + got, TrailerSize - got, true);
    got += n;
    InRemaining -= n;
  }
  CheckTrailer(trailer);
}

bool TAbUnzipHelper::NextBlock(const uint8_t*& Data, size_t& Size) {
  if (InRemaining <= 0) return false;
  const int32_t n = ReadBlock(InBuffer, kInBufferSize);
  InRemaining -= n;
  Data = InBuffer;
  Size = static_cast<size_t>(n);
  return true;
}

void TAbUnzipHelper::WriteToSink(const uint8_t* Data, int32_t Count) {
  // A short write (a full disk) must not pass silently.
  if (Sink->Write(Data, Count) != Count) throw EAbZipStreamFull();
  UpdateCrc32(CrcRegister, Data, Count);
  OutFlushed += Count;
}

void TAbUnzipHelper::FlushOutput() {
  if (OutFill != 0) {
    const int32_t n = OutFill;
    OutFill = 0;
    WriteToSink(OutBuffer.get(), n);
  }
  bool abort = false;
  const uint8_t percent = PercentOf(OutFlushed, Shape.UnpackedSize);
  if (percent != LastPercent) ReportProgress(percent, abort);
  if (abort) throw EAbUserAbort();
}

void TAbUnzipHelper::ReportProgress(uint8_t Percent, bool& Abort) {
  if (ProgressHook && Percent != LastPercent) {
    LastPercent = Percent;
    ProgressHook(Percent, Abort);
  }
}

// Stored data needs no decoding: it goes straight from the archive through the output buffer.
void TAbUnzipHelper::CopyStored() {
  while (InRemaining > 0) {
    const int32_t n = ReadBlock(OutBuffer.get(), kOutBufferSize);
    InRemaining -= n;
    WriteToSink(OutBuffer.get(), n);
    bool abort = false;
    ReportProgress(PercentOf(OutFlushed, Shape.UnpackedSize), abort);
    if (abort) throw EAbUserAbort();
  }
}

}  // namespace zipkit
