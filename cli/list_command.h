// zipkit list: the table (default, -v, -q) and the JSON array of the selected entries.
#pragma once

#include "cli/read_options.h"
#include "cli/selection.h"
#include "zipkit/reader.h"

namespace zipkit::cli {

// Prints the selected entries of R to standard output as Options ask.
void ListEntries(const Reader& R, const ReadOptions& Options, Selection& Selected);

}  // namespace zipkit::cli
