// zipkit: lists, tests, extracts and writes ZIP archives with the engine's zip kit component.
// The reading commands live in read_session.cpp, the writing ones in write_session.cpp and one
// file per command; the help texts in usage.cpp.
#include <cstdio>
#include <string>

#include "cli/exit_codes.h"
#include "cli/read_commands.h"
#include "cli/usage.h"
#include "cli/write_commands.h"

namespace {

bool IsHelpOption(const std::string& Arg) { return Arg == "--help" || Arg == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  using namespace zipkit::cli;
  if (argc < 2) return UsageError("", "no command given");
  const std::string command = argv[1];
  if (IsHelpOption(command)) {
    PrintHelp("");
    return kExitOk;
  }
  if (command == "--version" || command == "-V") {
    std::printf("zipkit %s\n", kVersion);
    return kExitOk;
  }
  if (command == "help") {
    if (argc > 3) return UsageError("", "help takes one command");
    const std::string about = argc == 3 ? argv[2] : "";
    if (!about.empty() && !IsKnownCommand(about)) return UsageError("", "unknown command " + about);
    PrintHelp(about);
    return kExitOk;
  }
  if (!IsKnownCommand(command)) return UsageError("", "unknown command " + command);
  // COMMAND --help, before "--" ends the options.
  for (int i = 2; i < argc && std::string(argv[i]) != "--"; ++i) {
    if (IsHelpOption(argv[i])) {
      PrintHelp(command);
      return kExitOk;
    }
  }
  if (IsWriteCommand(command)) return RunWriteCommand(argc, argv);
  return RunReadCommand(argc, argv);
}
