// zipkit list: the table (default, -v, -q) and the JSON array of the selected entries.
#pragma once

#include "cli/read_options.h"
#include "cli/selection.h"
#include "zip/zip_archive.h"

namespace zipkit::cli {

// Prints the selected entries of Archive to standard output as Options ask.
void ListEntries(TAbZipArchive& Archive, const ReadOptions& Options, Selection& Selected);

}  // namespace zipkit::cli
