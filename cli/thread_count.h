// The --threads option of the writing and reading commands.
#pragma once

#include <cstdint>
#include <string>

namespace zipkit::cli {

// Reads the value of --threads into Threads (1 to 256); returns what is wrong with it, or "".
std::string ParseThreadCount(const std::string& Value, int32_t& Threads);

// Threads, or, when the option was not given (0), one per processor.
int32_t ThreadsToUse(int32_t Threads);

}  // namespace zipkit::cli
