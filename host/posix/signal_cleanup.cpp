// Files to remove when SIGINT or SIGTERM ends the process: the handler unlinks every armed
// slot, puts back the action that was there before and raises the signal again, so the process
// ends as it would have without us (status 128 + signal in a shell). Slots are fixed arrays so
// that the handler only touches memory that exists and calls only unlink, sigaction and raise.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/posix/posix_path.h"

namespace zipkit::host {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;
constexpr int kSignals[] = {SIGINT, SIGTERM};

enum : int { kFree = 0, kFilling = 1, kArmed = 2 };

struct TSlot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads slot states");

TSlot slots[kSlots];
struct sigaction previous[std::size(kSignals)];
std::atomic<bool> installed{false};

void OnSignal(int Signal) {
  for (TSlot& slot : slots)
    if (slot.state.load() == kArmed) ::unlink(slot.path);
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == Signal) ::sigaction(Signal, &previous[i], nullptr);
  ::raise(Signal);
}

void Install() {
  if (installed.exchange(true)) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &previous[i]);
    // A signal the process ignores (started under nohup, say) stays ignored.
    if (previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals) sigaddset(&action.sa_mask, s);
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

}  // namespace

int32_t RemoveOnSignal(const std::string& Name) {
  const std::string path = ToPosixPath(Name);
  if (path.empty() || path.size() >= kPathBytes) return -1;
  Install();
  for (int32_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kArmed);
    return i;
  }
  return -1;
}

void KeepAfterSignal(int32_t Slot) {
  if (Slot >= 0 && Slot < kSlots) slots[Slot].state.store(kFree);
}

}  // namespace zipkit::host
