/*
 * Wraps a recursive mutex in TCriticalSection, so a thread that already holds it may Enter again,
 * and each Enter needs its own Leave. On Linux it also reports the calling thread's processor and
 * pushes the thread off a given processor by narrowing its affinity and then restoring it.
 * Elsewhere CurrentProcessor gives -1 and MoveOffProcessor does nothing.
 */
#include <pthread.h>
#include <sched.h>

#include <mutex>

#include "host/host.h"

namespace zipkit::host {

struct TCriticalSection::Impl {
  std::recursive_mutex mutex;
};

TCriticalSection::TCriticalSection() : impl_(std::make_unique<Impl>()) {}
TCriticalSection::~TCriticalSection() = default;
void TCriticalSection::Enter() { impl_->mutex.lock(); }
void TCriticalSection::Leave() { impl_->mutex.unlock(); }

int32_t CurrentProcessor() {
#ifdef __linux__
  return sched_getcpu();
#else
  return -1;
#endif
}

void MoveOffProcessor(int32_t Processor) {
#ifdef __linux__
  cpu_set_t allowed;
  if (Processor < 0 || Processor >= CPU_SETSIZE ||
      pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0)
    return;
  cpu_set_t others = allowed;
  CPU_CLR(Processor, &others);
  // A thread allowed on no other processor is left where it is.
  if (CPU_COUNT(&others) == 0) return;
  // Leaving the set moves the thread at once; the set given back lets it go anywhere again.
  if (pthread_setaffinity_np(pthread_self(), sizeof others, &others) == 0)
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
#else
  (void)Processor;
#endif
}

}  // namespace zipkit::host
