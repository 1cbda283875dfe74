#include "zip/zip_directory.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "host/exceptions.h"
#include "support/byte_cursor.h"

namespace zipkit {

namespace {

// Where a record begins is kept in 32 bits.
constexpr int64_t kLargestImage = std::numeric_limits<uint32_t>::max();

}  // namespace

TZipDirectory::TZipDirectory(std::vector<uint8_t> Bytes, std::vector<uint32_t> Starts,
                             int64_t Shift)
    : bytes_(std::move(Bytes)), starts_(std::move(Starts)), shift_(Shift) {}

std::unique_ptr<TZipDirectory> TZipDirectory::Read(TStream& Stream, int64_t End, int64_t Shift,
                                                   const TRecordEvent& OnRecord) {
  const int64_t size = End - Stream.Position();
  if (size < 0 || size > kLargestImage) return nullptr;
  // End is a position the loader found in the stream, so the buffer is never larger than the
  // file however many entries the end record claims.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (int64_t done = 0; done < size;) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
    const int32_t got = Stream.Read(bytes.data() + done, chunk);
    if (got <= 0) return nullptr;
    done += got;
  }
  std::vector<uint32_t> starts;
  TByteReader in(bytes.data(), bytes.size());
  TAbZipDirectoryFileHeader record;
  while (!in.Empty()) {
    starts.push_back(static_cast<uint32_t>(bytes.size() - in.Remaining()));
    try {
      record.ReadFrom(in);
    } catch (const Exception&) {
      return nullptr;
    }
    OnRecord(record);
  }
  starts.shrink_to_fit();
  return std::make_unique<TZipDirectory>(std::move(bytes), std::move(starts), Shift);
}

void TZipDirectory::Load(int32_t Index, TAbZipItem& Item) const {
  const uint32_t start = starts_.at(static_cast<size_t>(Index));
  TByteReader in(bytes_.data() + start, bytes_.size() - start);
  Item.LoadFromDirectory(in);
  Item.SetLocalHeaderOffset(Item.LocalHeaderOffset() + shift_);
}

}  // namespace zipkit
