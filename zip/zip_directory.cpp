#include "zip/zip_directory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "host/exceptions.h"

namespace zipkit {

namespace {

// Reading only, over bytes that another object holds.
class TBytesView : public TStream {
 public:
  TBytesView(const uint8_t* Data, int64_t Size) : data_(Data), size_(Size) {}

  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0 || pos_ >= size_) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, size_ - pos_));
    std::memcpy(Buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, uint16_t Origin) override {
    const int64_t base = Origin == soFromCurrent ? pos_ : Origin == soFromEnd ? size_ : 0;
    if (Offset < -base || Offset > size_ - base) return -1;
    pos_ = base + Offset;
    return pos_;
  }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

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
  TBytesView view(bytes.data(), size);
  TAbZipDirectoryFileHeader record;
  for (int64_t at = 0; at != size; at = view.Position()) {
    try {
      record.ReadFrom(view);
    } catch (const Exception&) {
      return nullptr;
    }
    starts.push_back(static_cast<uint32_t>(at));
    OnRecord(record);
  }
  starts.shrink_to_fit();
  return std::make_unique<TZipDirectory>(std::move(bytes), std::move(starts), Shift);
}

void TZipDirectory::Load(int32_t Index, TAbZipItem& Item) const {
  const uint32_t start = starts_.at(static_cast<size_t>(Index));
  TBytesView view(bytes_.data() + start, static_cast<int64_t>(bytes_.size() - start));
  Item.LoadFromDirectory(view);
  Item.SetLocalHeaderOffset(Item.LocalHeaderOffset() + shift_);
}

}  // namespace zipkit
