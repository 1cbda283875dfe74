// A fixed set of worker threads taking jobs from one queue, in the order they were posted. The
// pool does not bound the queue: its callers keep their own count of the work in flight.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zipkit {

class TWorkerPool {
 public:
  // A job runs on one of the workers and is told which (0 .. Threads-1), so that it can use
  // state that belongs to that worker. Jobs must not throw.
  using TJob = std::function<void(int32_t Worker)>;

  // PosterWorksToo: the thread that posts the jobs works beside the workers (it takes up jobs
  // of its own), so a worker woken on its processor moves off it.
  explicit TWorkerPool(int32_t Threads, bool PosterWorksToo = false);
  // Drops the jobs that have not started and waits for those that have.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  void Post(TJob Job);
  int32_t Threads() const { return static_cast<int32_t>(threads_.size()); }

 private:
  void Work(int32_t Worker);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TJob> jobs_;
  bool stopping_ = false;
  const bool poster_works_;
  std::atomic<int32_t> poster_{-1};  // the processor the last job was posted from
  std::vector<std::thread> threads_;
};

// The number of threads the system runs at once (at least 1).
int32_t HardwareThreads();

}  // namespace zipkit
