/*
 * Implements the paged stream. Position and size are plain numbers, and each read or write walks
 * its bytes page by page through ForEachPiece, which reaches each page via current_ or PageFor.
 * PageFor keeps pages_ sorted by stream offset and brings a missing page in from the swap file, or
 * as zeros. When page_limit_ pages are already held, it first evicts the least recently stamped
 * page, storing it if dirty. The swap file is created on the first store and mirrors the stream at
 * page offsets, with swap_extent_ marking how far it holds pages. SetSize and SetMemoryLimit drop
 * pages and must clear current_ when it is among them.
 */
#include "support/virtual_memory_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/exceptions.h"
#include "host/host.h"
#include "support/errors.h"
#include "support/file_system.h"

namespace zipkit {

namespace {

// Clears the low 12 bits, so position 10000 lies in the page starting at 8192.
int64_t PageStart(int64_t position) {
  return position & ~int64_t{TAbVirtualMemoryStream::kPageSize - 1};
}

}  // namespace

// The first page goes in clean, so it is never stored unless something writes to it.
TAbVirtualMemoryStream::TAbVirtualMemoryStream() {
  auto page = std::make_unique<VmPage>();
  std::memset(page->Data, 0, sizeof page->Data);
  current_ = page.get();
  pages_.push_back(std::move(page));
}

TAbVirtualMemoryStream::~TAbVirtualMemoryStream() { CloseSwap(); }

template <typename CopyFn>
void TAbVirtualMemoryStream::ForEachPiece(int64_t Count, CopyFn&& Copy) {
  const int64_t start = position_;
  try {
    for (int64_t done = 0; done < Count;) {
      const int64_t page_offset = PageStart(position_);
      const int32_t within = static_cast<int32_t>(position_ - page_offset);
      // From position 4000 with 500 bytes left, the first piece is the 96 bytes up to 4096. The
      // next piece starts at offset 0 of the page at 4096.
      const int32_t chunk =
          static_cast<int32_t>(std::min<int64_t>(kPageSize - within, Count - done));
      VmPage* page = current_ != nullptr && current_->StreamOffset == page_offset
                         ? current_
                         : PageFor(page_offset);
      Copy(*page, within, chunk, done);
      done += chunk;
      position_ += chunk;
    }
  } catch (...) {
    position_ = start;
    throw;
  }
}

int32_t TAbVirtualMemoryStream::Read(void* Buffer, int32_t Count) {
  // A position at or past the size gives zero or less, and nothing is read.
  const int64_t count = std::min<int64_t>(Count, size_ - position_);
  if (count <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  ForEachPiece(count, [out](VmPage& page, int32_t within, int32_t chunk, int64_t done) {
    std::memcpy(out + done, page.Data + within, static_cast<size_t>(chunk));
  });
  return static_cast<int32_t>(count);
}

int32_t TAbVirtualMemoryStream::Write(const void* Buffer, int32_t Count) {
  // Nothing goes past kMaxSize.
  const int64_t count = std::min<int64_t>(std::max(Count, 0), kMaxSize - position_);
  const uint8_t* in = static_cast<const uint8_t*>(Buffer);
  ForEachPiece(count, [in](VmPage& page, int32_t within, int32_t chunk, int64_t done) {
    std::memcpy(page.Data + within, in + done, static_cast<size_t>(chunk));
    page.Dirty = true;
  });
  // Only a write that reaches past the end grows the size. A failing ForEachPiece throws before
  // this line, so a failed write leaves the size unchanged.
  if (position_ > size_) size_ = position_;
  return static_cast<int32_t>(count);
}

int64_t TAbVirtualMemoryStream::Seek(int64_t Offset, uint16_t Origin) {
  int64_t base = 0;
  switch (Origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = position_; break;
    case soFromEnd: base = size_; break;
    default: throw EAbVMSInvalidOrigin(Origin);
  }
  // The limits are checked against Offset instead of forming base + Offset first. The sum is made
  // only when it lies within 0..kMaxSize, so it cannot overflow.
  if (Offset < -base || Offset > kMaxSize - base) return -1;
  position_ = base + Offset;
  return position_;
}

void TAbVirtualMemoryStream::SetSize(int64_t NewSize) {
  NewSize = std::clamp<int64_t>(NewSize, 0, kMaxSize);
  if (NewSize < size_) {
    // The pages wholly past the new end go without being stored; the bytes of the last kept
    // page past it, and the swap file, keep what they hold.
    const auto first_dropped = std::find_if(pages_.begin(), pages_.end(), [NewSize](const auto& p) {
      return p->StreamOffset >= NewSize;
    });
    for (auto it = first_dropped; it != pages_.end(); ++it)
      if (it->get() == current_) current_ = nullptr;
    pages_.erase(first_dropped, pages_.end());
    // The size is rounded up to whole pages. With NewSize 5000, kept is 8192, so a page at 8192 or
    // later that was stored before reads back as zeros if the stream grows again.
    const int64_t kept = (NewSize + kPageSize - 1) / kPageSize * kPageSize;
    swap_extent_ = std::min(swap_extent_, kept);
  }
  size_ = NewSize;
  if (position_ > NewSize) position_ = NewSize;
}

void TAbVirtualMemoryStream::SetMemoryLimit(int32_t Bytes) {
  // Rounds up: 10000 bytes give 3 pages. A value of 0 or below gives 0, which is clamped to 1.
  const int64_t wanted = (static_cast<int64_t>(Bytes) + kPageSize - 1) / kPageSize;
  const int32_t pages = static_cast<int32_t>(std::clamp<int64_t>(wanted, 1, kMaxPages));
  while (static_cast<int32_t>(pages_.size()) > pages) {
    const size_t oldest = OldestPage();
    // The page is stored before it is erased, so its bytes survive in the swap file.
    if (pages_[oldest]->Dirty) StorePage(*pages_[oldest]);
    if (pages_[oldest].get() == current_) current_ = nullptr;
    pages_.erase(pages_.begin() + static_cast<ptrdiff_t>(oldest));
  }
  page_limit_ = pages;
  memory_limit_ = pages * kPageSize;
}

int32_t TAbVirtualMemoryStream::NextUseStamp() {
  // At the limit every stamp goes to 0 and counting restarts. The pages then tie, and OldestPage
  // picks the first, which has the lowest offset.
  if (use_counter_ == INT32_MAX) {
    for (auto& page : pages_) page->LastUse = 0;
    use_counter_ = 0;
  }
  return ++use_counter_;
}

size_t TAbVirtualMemoryStream::OldestPage() const {
  size_t oldest = 0;
  for (size_t i = 1; i < pages_.size(); ++i)
    if (pages_[i]->LastUse < pages_[oldest]->LastUse) oldest = i;
  return oldest;
}

VmPage* TAbVirtualMemoryStream::PageFor(int64_t Offset) {
  // The page, or where it belongs: a scan for a few pages, halving for more.
  size_t insert_at = pages_.size();
  bool found = false;
  if (pages_.size() < 4) {
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (pages_[i]->StreamOffset >= Offset) {
        insert_at = i;
        found = pages_[i]->StreamOffset == Offset;
        break;
      }
    }
  } else {
    // When the offset is not found, low ends at the first page whose offset exceeds it. With pages
    // at 0, 4096, 12288 and 16384, looking for 8192 gives index 2.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(pages_.size()) - 1;
    while (high >= low) {
      const int64_t middle = (low + high) / 2;
      const int64_t at = pages_[static_cast<size_t>(middle)]->StreamOffset;
      if (at > Offset) {
        high = middle - 1;
      } else if (at < Offset) {
        low = middle + 1;
      } else {
        low = middle;
        found = true;
        break;
      }
    }
    insert_at = static_cast<size_t>(low);
  }
  if (found) {
    VmPage* page = pages_[insert_at].get();
    // A hit stamps the page as the most recent use.
    page->LastUse = NextUseStamp();
    current_ = page;
    return page;
  }

  // Bringing a page in: until it is in the table there is no current page, so that a failing
  // swap leaves the table consistent.
  current_ = nullptr;
  std::unique_ptr<VmPage> page;
  if (static_cast<int32_t>(pages_.size()) < page_limit_) {
    page = std::make_unique<VmPage>();
  } else {
    const size_t oldest = OldestPage();
    // Storing may throw before anything is erased, which leaves the table as it was.
    if (pages_[oldest]->Dirty) StorePage(*pages_[oldest]);
    page = std::move(pages_[oldest]);
    pages_.erase(pages_.begin() + static_cast<ptrdiff_t>(oldest));
    // Erasing an earlier index shifts the insertion point down by one.
    if (oldest < insert_at) --insert_at;
  }
  page->StreamOffset = Offset;
  page->LastUse = NextUseStamp();
  page->Dirty = false;
  // If LoadPage throws, the page is freed along with the local pointer. A page evicted for it was
  // already stored if it was dirty.
  LoadPage(*page);
  VmPage* result = page.get();
  pages_.insert(pages_.begin() + static_cast<ptrdiff_t>(insert_at), std::move(page));
  current_ = result;
  return result;
}

// From the swap file when it holds the page, else zeros.
void TAbVirtualMemoryStream::LoadPage(VmPage& Page) {
  // Without a swap file, or at an offset past what was stored, the page has never gone out and is
  // all zeros.
  if (swap_ == nullptr || Page.StreamOffset >= swap_extent_) {
    std::memset(Page.Data, 0, sizeof Page.Data);
    return;
  }
  if (swap_->Seek(Page.StreamOffset, soFromBeginning) != Page.StreamOffset)
    throw EAbVMSSeekFail(swap_file_name_);
  if (swap_->Read(Page.Data, kPageSize) != kPageSize)
    throw EAbVMSReadFail(kPageSize, swap_file_name_);
}

// Pages are stored at their own stream offset: the swap file is an image of the stream with
// holes where no page went out.
void TAbVirtualMemoryStream::StorePage(const VmPage& Page) {
  OpenSwap();
  if (swap_->Seek(Page.StreamOffset, soFromBeginning) != Page.StreamOffset)
    throw EAbVMSSeekFail(swap_file_name_);
  if (swap_->Write(Page.Data, kPageSize) != kPageSize)
    throw EAbVMSWriteFail(kPageSize, swap_file_name_);
  // The extent only rises here; SetSize lowers it when the stream shrinks.
  swap_extent_ = std::max(swap_extent_, Page.StreamOffset + kPageSize);
}

void TAbVirtualMemoryStream::OpenSwap() {
  if (swap_ != nullptr) return;
  // If the file stream cannot be opened, the new file is deleted and EAbVMSErrorOpenSwap is
  // raised. swap_ stays null, so the next store tries again.
  const std::string name = NewTempFile(SwapFolder);
  try {
    swap_ = std::make_unique<TFileStream>(name, fmOpenReadWrite | fmShareExclusive);
  } catch (const Exception&) {
    if (!name.empty()) host::DeleteFile(name);
    throw EAbVMSErrorOpenSwap(name);
  }
  swap_file_name_ = name;
  // The new file holds no pages yet.
  swap_extent_ = 0;
  swap_signal_slot_ = host::RemoveOnSignal(name);
}

void TAbVirtualMemoryStream::CloseSwap() {
  if (swap_ == nullptr) return;
  // The file stream is released before the file is deleted. After that, the slot from
  // RemoveOnSignal is passed to KeepAfterSignal and forgotten.
  swap_.reset();
  host::DeleteFile(swap_file_name_);
  host::KeepAfterSignal(swap_signal_slot_);
  swap_signal_slot_ = -1;
}

}  // namespace zipkit
