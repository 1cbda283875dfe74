/*
 * Update counts a chunk as in flight under mutex_, then posts a copy of it to the one-thread
 * worker. The job hashes the copy into inner_, lowers the count and wakes done_. Final waits until
 * nothing is in flight, then finishes inner_. The first exception a job caught is rethrown from
 * the next Update or Final.
 */
#include "support/background_hmac.h"

#include <utility>
#include <vector>

namespace zipkit {

TBackgroundHmac::TBackgroundHmac(std::unique_ptr<host::THmacSha1> Inner)
    : inner_(std::move(Inner)) {}

void TBackgroundHmac::WaitBelow(int32_t Limit, std::unique_lock<std::mutex>& Lock) {
  // A failure also ends the wait, so the caller is not kept waiting for chunks that no longer
  // matter.
  done_.wait(Lock, [&] { return in_flight_ < Limit || failure_; });
  if (failure_) std::rethrow_exception(failure_);
}

void TBackgroundHmac::Update(const uint8_t* Data, size_t Count) {
  if (Count == 0) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitBelow(kMaxWaitingChunks, lock);
    // The chunk is counted before it is posted, so Final cannot see zero while the job is still
    // queued.
    ++in_flight_;
  }
  // The caller changes its buffer next (decrypting in place): the worker hashes a copy.
  worker_.Post([this, chunk = std::vector<uint8_t>(Data, Data + Count)](int32_t) {
    std::exception_ptr failure;
    try {
      inner_->Update(chunk.data(), chunk.size());
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first failure is kept; the count is still lowered after a failure.
    if (failure && !failure_) failure_ = failure;
    --in_flight_;
    done_.notify_all();
  });
}

void TBackgroundHmac::Final(uint8_t (&Code)[host::kSha1Size]) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A limit of 1 waits for every chunk before the code is taken.
    WaitBelow(1, lock);
  }
  inner_->Final(Code);
}

}  // namespace zipkit
