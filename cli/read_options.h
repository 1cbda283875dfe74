// The options of the reading commands (list, test, extract) and their parsing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zipkit::cli {

// What extraction does with a file that exists already.
enum class Overwrite {
  kAsk,      // ask on a terminal; without one keep it, report it, exit status 1
  kAlways,   // -o
  kNever,    // -n: keep it quietly
  kUpdate,   // -u: replace it when the entry is newer
  kFreshen,  // -f: replace it when the entry is newer, and make no new files
};

struct ReadOptions {
  std::string command, archive, dir = ".", password;
  std::vector<std::string> names;     // NAME|PATTERN arguments; none selects every entry
  std::vector<std::string> excludes;  // -x PATTERN...
  bool json = false, junk_paths = false, to_stdout = false, quiet = false, verbose = false;
  Overwrite overwrite = Overwrite::kAsk;
  int32_t threads = 0;  // --threads (test, extract); 0: one per processor
};

// Fills Options from argv[1...]; returns what is wrong with the command line, or "".
std::string ParseReadOptions(int argc, char** argv, ReadOptions& Options);

}  // namespace zipkit::cli
