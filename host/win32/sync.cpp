/*
 * Wraps a Win32 CRITICAL_SECTION held in a heap Impl, initialised in the constructor and deleted
 * in the destructor; the processor calls are thin.
 */
#include <windows.h>

#include "host/host.h"

namespace zipkit::host {

struct TCriticalSection::Impl {
  CRITICAL_SECTION section;
};

TCriticalSection::TCriticalSection() : impl_(std::make_unique<Impl>()) {
  InitializeCriticalSection(&impl_->section);
}
TCriticalSection::~TCriticalSection() { DeleteCriticalSection(&impl_->section); }
// A thread that already holds the section enters again without blocking and must Leave as many
// times.
void TCriticalSection::Enter() { EnterCriticalSection(&impl_->section); }
void TCriticalSection::Leave() { LeaveCriticalSection(&impl_->section); }

int32_t CurrentProcessor() { return static_cast<int32_t>(GetCurrentProcessorNumber()); }

void MoveOffProcessor(int32_t) {}

}  // namespace zipkit::host
