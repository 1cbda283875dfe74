// The reading commands of the zipkit tool (list, test, extract).
#pragma once

namespace zipkit::cli {

// Runs the reading command argv[1] (the caller knows it is one); returns the exit status.
int RunReadCommand(int argc, char** argv);

}  // namespace zipkit::cli
