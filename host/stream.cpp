/*
 * Implements the byte streams. TStream builds its size, exact transfers and copying from the four
 * virtual operations. TMemoryStream keeps its bytes in a vector, with a position that may lie
 * beyond their end: a read there returns nothing, while a write first grows the vector to reach
 * the position. Loading and saving move whole contents in chunks of at most INT32_MAX bytes,
 * because one transfer count is 32-bit. Adopt wraps a handle the host opened itself, through a
 * private tag constructor.
 */
#include "host/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/exceptions.h"

namespace zipkit {

void TStream::SetSize(int64_t) {}

// Seeks to the end to learn the size, then seeks back to the saved position, so the caller's
// position is unchanged.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Count 0 means all of the source: it is rewound first, so earlier reads from Source don't
  // shorten the copy.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // The buffer holds 1 to 65536 bytes; for Count 100000 the loop copies 65536 bytes and then
  // 34464.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(Count, 1, 1 << 16)));
  int64_t left = Count;
  while (left > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, std::ssize(buffer)));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

namespace {
// The largest size a memory stream can hold on this platform.
constexpr int64_t kMemoryLimit = static_cast<int64_t>(
    std::min<uint64_t>(std::numeric_limits<size_t>::max() / 2, INT64_MAX));
}  // namespace

void TMemoryStream::SetSize(int64_t NewSize) {
  // Negative sizes become 0, and a position past the new end is pulled back to it.
  NewSize = std::clamp<int64_t>(NewSize, 0, kMemoryLimit);
  data_.resize(static_cast<size_t>(NewSize));
  if (position_ > NewSize) position_ = NewSize;
}

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  const int64_t size = std::ssize(data_);
  // A position at or past the end, as after a seek beyond the data, reads nothing instead of
  // failing.
  if (Count <= 0 || position_ >= size) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, size - position_));
  std::memcpy(Buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || position_ < 0) return 0;
  if (Count > kMemoryLimit - position_) return 0;  // would pass what memory can address
  const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(Count);
  // resize zero-fills any gap: at size 0 and position 5, writing 2 bytes gives size 7 with bytes 0
  // to 4 zero.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, Buffer, static_cast<size_t>(Count));
  position_ += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, uint16_t Origin) {
  int64_t base = 0;
  switch (Origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = position_; break;
    case soFromEnd: base = std::ssize(data_); break;
    default: return -1;
  }
  // The range is checked before the addition, so base + Offset cannot overflow; a rejected seek
  // leaves the position as it was.
  if (Offset < -base || Offset > kMemoryLimit - base) return -1;
  position_ = base + Offset;
  return position_;
}

void TMemoryStream::Clear() {
  data_.clear();
  // shrink_to_fit gives back the capacity as well as the bytes.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  Source.SetPosition(0);
  const int64_t size = Source.Size();
  if (size > kMemoryLimit) throw EReadError();
  SetSize(size);
  for (int64_t done = 0; done < size;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(size - done, INT32_MAX));
    Source.ReadBuffer(data_.data() + done, n);
    done += n;
  }
  position_ = 0;
}

// Writes all of data_ from its start, whatever the current position, and leaves position_
// unchanged.
void TMemoryStream::SaveToStream(TStream& Target) {
  const int64_t size = std::ssize(data_);
  for (int64_t done = 0; done < size;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(size - done, INT32_MAX));
    Target.WriteBuffer(data_.data() + done, n);
    done += n;
  }
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

}  // namespace zipkit

namespace zipkit {

std::unique_ptr<TFileStream> TFileStream::Adopt(const std::string& FileName, intptr_t Handle) {
  return std::unique_ptr<TFileStream>(new TFileStream(FileName, Handle, TAdopted{}));
}

}  // namespace zipkit
