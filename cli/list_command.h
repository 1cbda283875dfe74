// zipkit list: the table (default, -v, -q) and the JSON array of the selected entries.
#pragma once

#include <vector>

#include "cli/read_options.h"
#include "cli/selection.h"
#include "zip/zip_archive.h"
#include "zipkit/entry.h"

namespace zipkit::cli {

// Prints the selected entries of Archive to standard output as Options ask; Entries are the
// reader's view of the same items, in the same order (their names are made once).
void ListEntries(TAbZipArchive& Archive, const std::vector<Entry>& Entries, const ReadOptions& Options,
                 Selection& Selected);

}  // namespace zipkit::cli
