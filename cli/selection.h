// Which entries a reading command touches: NAME|PATTERN arguments (all entries when there are
// none) minus the -x patterns, with the engine's wildcard rules. Entries are matched by the name
// the tool shows for them.
#pragma once

#include <string>
#include <vector>

namespace zipkit::cli {

class Selection {
 public:
  Selection(const std::vector<std::string>& Names, const std::vector<std::string>& Excludes);

  // Whether the entry named Name (with "/" between folders) is selected.
  bool Selects(const std::string& Name);
  // The NAME|PATTERN arguments that selected nothing so far.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<std::string> names_, excludes_;  // as masks, with "\" between folders
  std::vector<std::string> given_;             // as given, for the report
  std::vector<bool> matched_;
};

}  // namespace zipkit::cli
