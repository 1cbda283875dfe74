#include "support/worker_pool.h"

#include <utility>

#include "host/host.h"

namespace zipkit {

TWorkerPool::TWorkerPool(int32_t Threads, bool PosterWorksToo) : poster_works_(PosterWorksToo) {
  threads_.reserve(static_cast<size_t>(Threads > 0 ? Threads : 1));
  for (int32_t k = 0; k < (Threads > 0 ? Threads : 1); ++k)
    threads_.emplace_back([this, k] { Work(k); });
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TWorkerPool::Post(TJob Job) {
  if (poster_works_) poster_.store(host::CurrentProcessor(), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(Job));
  }
  wake_.notify_one();
}

void TWorkerPool::Work(int32_t Worker) {
  for (;;) {
    TJob job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A worker woken on the processor of a poster that works too moves off it. Some schedulers
    // (seen in virtual machines) place a woken thread beside its waker although another
    // processor is idle, and leave the two sharing one processor for milliseconds, until their
    // next balancing: for a short piece of work, most of its time. (A poster that mostly waits
    // is better left alone: its workers would crowd on the other processors.)
    const int32_t poster = poster_.load(std::memory_order_relaxed);
    if (poster >= 0 && host::CurrentProcessor() == poster) host::MoveOffProcessor(poster);
    job(Worker);
  }
}

int32_t HardwareThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int32_t>(n);
}

}  // namespace zipkit
