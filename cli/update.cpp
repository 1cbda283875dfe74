// zipkit update ARCHIVE FILE...: adds the files the archive lacks and compresses again the
// entries whose files changed (newer, or of another size), as zip -u does; an older file of the
// same size leaves its entry alone. The archive is made when missing.
#include "cli/write_session.h"

namespace zipkit::cli {

void UpdateCommand(WriteSession& Session) {
  Session.Archive().StoreOptions.Include(soFreshen);
  AddNamedFiles(Session);
}

}  // namespace zipkit::cli
