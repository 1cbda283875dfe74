/*
 * Checks the --threads value with ParseThreadCount, and ThreadsToUse turns the unset value 0 into
 * the processor count.
 */
#include "cli/thread_count.h"

#include <cstdlib>

#include "support/worker_pool.h"

namespace zipkit::cli {

std::string ParseThreadCount(const std::string& Value, int32_t& Threads) {
  char* end = nullptr;
  const long n = std::strtol(Value.c_str(), &end, 10);
  // The check on *end rejects trailing text, such as "4x".
  if (Value.empty() || *end != '\0' || n < 1 || n > 256)
    return "--threads " + Value + ": the number of threads is 1 to 256";
  Threads = static_cast<int32_t>(n);
  return "";
}

int32_t ThreadsToUse(int32_t Threads) { return Threads > 0 ? Threads : HardwareThreads(); }

}  // namespace zipkit::cli
