// What extraction does with a file that exists already: the -o/-n/-u/-f habits, and on a
// terminal the question (yes, no, all, none, rename).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/read_options.h"

namespace zipkit::cli {

class OverwritePolicy {
 public:
  enum class Answer { kReplace, kKeep, kKeepReported };

  // Asks through Prompt/Reply when Mode is kAsk and they are given (a terminal).
  OverwritePolicy(Overwrite Mode, std::FILE* Prompt, std::FILE* Reply);

  // Whether an entry dated EntryStamp (DOS date-time) that would be written to Path is
  // extracted at all: freshening makes no new files.
  bool WantsNew() const { return mode_ != Overwrite::kFreshen; }
  // The answer for the existing file Path (engine path, "\" between folders). A rename
  // changes Path to a name that does not exist yet.
  Answer Decide(std::string& Path, uint32_t EntryStamp);

 private:
  Answer Ask(std::string& Path);

  Overwrite mode_;
  std::FILE* prompt_;
  std::FILE* reply_;
};

}  // namespace zipkit::cli
