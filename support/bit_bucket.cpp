/*
 * Keeps the newest bytes of a write-only stream in a ring. Write appends and puts the position at
 * the end, Seek moves the position back within the ring, and Read copies forward from there.
 * LogicalPos and TotalWritten are stream positions. ReadIndex and WriteIndex are their ring
 * offsets, kept TotalWritten minus LogicalPos apart modulo RingSize.
 */
#include "support/bit_bucket.h"

#include <algorithm>
#include <cstring>

#include "support/errors.h"

namespace zipkit {

namespace {

int32_t RingSizeFor(int32_t Size) {
  // 8192 gives a ring of 9216 bytes; 1000 is not one of the three sizes and gives 33792.
  const int32_t requested = (Size == 4096 || Size == 8192 || Size == 32768) ? Size : 32768;
  return requested + 1024;
}

}  // namespace

TAbBitBucketStream::TAbBitBucketStream(int32_t Size)
    : RingBuffer(new uint8_t[static_cast<size_t>(RingSizeFor(Size))]),
      RingSize(RingSizeFor(Size)) {}

int32_t TAbBitBucketStream::Write(const void* Buffer, int32_t Count) {
  // A write larger than the ring throws before anything changes; one of exactly RingSize bytes
  // fills the whole ring.
  if (Count > RingSize) throw EAbBBSWriteTooManyBytes(Count);
  if (Count <= 0) return 0;
  const auto* src = static_cast<const uint8_t*>(Buffer);
  // A write ending exactly at the ring's end leaves WriteIndex at RingSize, which wraps here.
  if (WriteIndex == RingSize) WriteIndex = 0;
  const int32_t first = std::min(Count, RingSize - WriteIndex);
  std::memcpy(RingBuffer.get() + WriteIndex, src, static_cast<size_t>(first));
  // With RingSize 5120, WriteIndex 5000 and Count 300, 120 bytes land at 5000 and 180 at 0,
  // leaving WriteIndex 180.
  if (first < Count) {
    std::memcpy(RingBuffer.get(), src + first, static_cast<size_t>(Count - first));
    WriteIndex = Count - first;
  } else {
    WriteIndex += first;
  }
  TotalWritten += Count;
  LogicalPos = TotalWritten;
  // Any write discards a backward seek: the position is the end again.
  ReadIndex = WriteIndex;
  return Count;
}

int32_t TAbBitBucketStream::Read(void* Buffer, int32_t Count) {
  if (Count > RingSize) throw EAbBBSReadTooManyBytes(Count);
  if (Count <= 0) return 0;
  // Both indexes may stand at RingSize itself, which is offset 0.
  const int32_t r = ReadIndex == RingSize ? 0 : ReadIndex;
  // The bytes from the position to the end, which seeks keep within the ring.
  if (TotalWritten - LogicalPos < Count) throw EAbBBSReadTooManyBytes(Count);
  auto* dst = static_cast<uint8_t*>(Buffer);
  const int32_t first = std::min(Count, RingSize - r);
  std::memcpy(dst, RingBuffer.get() + r, static_cast<size_t>(first));
  if (first < Count) std::memcpy(dst + first, RingBuffer.get(), static_cast<size_t>(Count - first));
  // The modulo keeps ReadIndex within 0 to RingSize - 1.
  ReadIndex = (r + Count) % RingSize;
  LogicalPos += Count;
  return Count;
}

int64_t TAbBitBucketStream::Seek(int64_t Offset, uint16_t Origin) {
  int64_t pos;
  switch (Origin) {
    case soFromBeginning: pos = Offset; break;
    case soFromCurrent: pos = LogicalPos + Offset; break;
    case soFromEnd:
      // The end is what Write leaves, and this returns the size without the range check.
      if (Offset == 0) {
        ReadIndex = WriteIndex;
        LogicalPos = TotalWritten;
        return TotalWritten;
      }
      pos = TotalWritten + Offset;
      break;
    default: throw EAbBBSInvalidOrigin();
  }
  // At most RingSize - 1 bytes back from the end, and never before the first byte (the ring
  // holds nothing there).
  if (pos > TotalWritten || pos <= TotalWritten - RingSize || pos < 0)
    throw EAbBBSSeekOutsideBuffer();
  LogicalPos = pos;
  // With WriteIndex 100 and the position 300 bytes before the end, ReadIndex becomes -200 + 5120 =
  // 4920.
  ReadIndex = WriteIndex - static_cast<int32_t>(TotalWritten - LogicalPos);
  if (ReadIndex < 0) ReadIndex += RingSize;
  return LogicalPos;
}

}  // namespace zipkit
