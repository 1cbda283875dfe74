// zipkit freshen ARCHIVE [MASK...]: compresses again the entries (all, or those the masks
// select) whose files in the current folder are newer than the entry or of another size.
#include "cli/write_session.h"

namespace zipkit::cli {

void FreshenCommand(WriteSession& Session) {
  const auto& masks = Session.Options().args;
  if (masks.empty()) {
    Session.Kit().FreshenFiles("*.*");
    return;
  }
  for (const std::string& mask : masks) Session.Kit().FreshenFiles(mask);
}

}  // namespace zipkit::cli
