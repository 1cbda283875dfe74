// The tool's own documentation: one synopsis and help text per command, the version, and the
// report of a usage error (what is wrong, then how the command is used).
#pragma once

#include <string>

namespace zipkit::cli {

// The tool's version, as `zipkit --version` prints it.
extern const char kVersion[];

// True when Command has a help text.
bool IsKnownCommand(const std::string& Command);
// Prints the help of Command (or the overview for "") to standard output.
void PrintHelp(const std::string& Command);
// Reports a usage error on standard error: "zipkit: PROBLEM", the usage of Command (of every
// command when it is unknown or empty) and where to read more. Returns the exit status 2.
int UsageError(const std::string& Command, const std::string& Problem);

}  // namespace zipkit::cli
