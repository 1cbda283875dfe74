/*
 * Holds writes to a target stream in one window of up to kBufferSize bytes that starts at
 * buffer_start_, so the target gets large writes and a rewrite inside the window costs no target
 * call. position_ and size_ describe the stream as written, not the target. Spill writes the
 * window out when a write leaves it, when it fills, and before Read and SetSize. Once the target
 * falls short, failed_ stays set: later writes return 0 and Flush raises EWriteError.
 */
#include "zip/zip_save_output.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/exceptions.h"

namespace zipkit {

TZipSaveOutput::TZipSaveOutput(TStream& Target) : target_(Target) {
  buffer_.reserve(kBufferSize);
  // A negative size or position reported by the target counts as 0.
  size_ = std::max<int64_t>(target_.Size(), 0);
  position_ = std::max<int64_t>(target_.Position(), 0);
  buffer_start_ = position_;
}

void TZipSaveOutput::Spill() {
  if (buffer_.empty()) return;
  const int32_t n = static_cast<int32_t>(buffer_.size());
  try {
    if (!failed_) {
      // Once failed, the window is dropped unwritten rather than retried.
      failed_ = target_.Seek(buffer_start_, soFromBeginning) != buffer_start_ ||
                target_.Write(buffer_.data(), n) != n;
    }
  } catch (...) {
    // A target that raises (a swap file that cannot be written) has failed as well.
    failed_ = true;
    // Even when the target raises, the window is emptied and moved to position_, so stale bytes
    // are never written later.
    buffer_.clear();
    buffer_start_ = position_;
    throw;
  }
  buffer_.clear();
  buffer_start_ = position_;
}

void TZipSaveOutput::Flush() {
  Spill();
  if (failed_) throw EWriteError();
}

int32_t TZipSaveOutput::Write(const void* Buffer, int32_t Count) {
  if (failed_ || Count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  const int64_t buffered_end = buffer_start_ + static_cast<int64_t>(buffer_.size());
  // The window only grows without gaps. For example, with 10 bytes buffered from 0, a write at 2
  // overwrites in place, but a write at 50 spills first.
  if (position_ < buffer_start_ || position_ > buffered_end) {
    Spill();
    buffer_start_ = position_;
  }
  int32_t done = 0;
  while (done < Count) {
    int64_t at = position_ - buffer_start_;
    // A full window (at reaches 262144) is written out and restarted at position_.
    if (at >= kBufferSize) {
      Spill();
      if (failed_) break;
      at = 0;
    }
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count - done, kBufferSize - at));
    if (static_cast<size_t>(at + n) > buffer_.size()) buffer_.resize(static_cast<size_t>(at + n));
    std::memcpy(buffer_.data() + at, in + done, static_cast<size_t>(n));
    done += n;
    position_ += n;
  }
  size_ = std::max(size_, position_);
  return failed_ ? 0 : done;
}

int32_t TZipSaveOutput::Read(void* Buffer, int32_t Count) {
  Spill();
  if (failed_ || Count <= 0 || position_ >= size_) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, size_ - position_));
  // Reads bypass the window after the spill; buffer_start_ follows position_ so the next write
  // opens a fresh window.
  if (target_.Seek(position_, soFromBeginning) != position_) return 0;
  const int32_t got = std::max(target_.Read(Buffer, n), 0);
  position_ += got;
  buffer_start_ = position_;
  return got;
}

int64_t TZipSaveOutput::Seek(int64_t Offset, uint16_t Origin) {
  int64_t base = 0;
  switch (Origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = position_; break;
    case soFromEnd: base = size_; break;
    default: return -1;
  }
  // This check catches overflow before adding. For example, soFromCurrent at 10 with Offset -11
  // returns -1 and leaves position_ unchanged.
  if (Offset < -base || Offset > INT64_MAX - base) return -1;
  position_ = base + Offset;
  return position_;
}

void TZipSaveOutput::SetSize(int64_t NewSize) {
  Flush();
  try {
    target_.SetSize(NewSize);
  } catch (...) {
    failed_ = true;
    throw;
  }
  size_ = std::max<int64_t>(NewSize, 0);
  position_ = std::min(position_, size_);
  buffer_start_ = position_;
}

}  // namespace zipkit
