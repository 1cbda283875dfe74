/*
 * Parses the arguments after the command into ReadOptions for list, test and extract. It returns a
 * message for the first problem, or an empty string. Simple switches come from a table naming the
 * commands that take them, while options with values are checked inline. The first positional
 * argument is the archive; later ones are entry names, or exclude patterns once -x has been seen.
 */
#include "cli/read_options.h"

#include "cli/thread_count.h"

namespace zipkit::cli {

namespace {

// Which command takes an option: l(ist), t(est), e(xtract).
struct Flag {
  const char* short_name;
  const char* long_name;
  const char* commands;
  void (*set)(ReadOptions&);
};

void SetOverwrite(ReadOptions& O, Overwrite Mode) { O.overwrite = Mode; }

const Flag kFlags[] = {
    {nullptr, "--json", "l", [](ReadOptions& O) { O.json = true; }},
    {"-q", "--quiet", "lte", [](ReadOptions& O) { O.quiet = true, O.verbose = false; }},
    {"-v", "--verbose", "lte", [](ReadOptions& O) { O.verbose = true, O.quiet = false; }},
    {"-j", "--junk-paths", "e", [](ReadOptions& O) { O.junk_paths = true; }},
    {nullptr, "--paths", "e", [](ReadOptions& O) { O.junk_paths = false; }},
    {"-p", "--stdout", "e", [](ReadOptions& O) { O.to_stdout = true; }},
    {"-o", "--overwrite", "e", [](ReadOptions& O) { SetOverwrite(O, Overwrite::kAlways); }},
    {"-n", "--never", "e", [](ReadOptions& O) { SetOverwrite(O, Overwrite::kNever); }},
    {"-u", "--update", "e", [](ReadOptions& O) { SetOverwrite(O, Overwrite::kUpdate); }},
    {"-f", "--freshen", "e", [](ReadOptions& O) { SetOverwrite(O, Overwrite::kFreshen); }},
};

bool Takes(const char* Commands, const std::string& Command) {
  // Matches by the command's first letter, so "list" checks for 'l'.
  return std::string(Commands).find(Command[0]) != std::string::npos;
}

}  // namespace

std::string ParseReadOptions(int argc, char** argv, ReadOptions& Options) {
  Options.command = argv[1];
  const std::string& command = Options.command;
  bool positional_only = false, excluding = false, have_archive = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    // An empty argument counts as positional, so an empty archive name reaches the check after the
    // loop.
    if (positional_only || a.empty() || a[0] != '-') {
      if (!have_archive) Options.archive = a, have_archive = true;
      else (excluding ? Options.excludes : Options.names).push_back(a);
      continue;
    }
    if (a == "--") {
      positional_only = true;
      continue;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : kFlags)
      if ((f.short_name && a == f.short_name) || a == f.long_name) flag = &f;
    if (flag) {
      if (!Takes(flag->commands, command))
        return "option " + a + " is not one of " + command + "'s";
      flag->set(Options);
    } else if (a == "-x" || a == "--exclude") {
      // The pattern is not taken here. The next positional argument, and every later one, goes to
      // excludes once the archive is set.
      if (!has_value) return a + " needs a pattern";
      excluding = true;
    } else if (a == "--password" && command != "list") {
      if (!has_value) return "--password needs a value";
      Options.password = argv[++i];
    } else if (a == "--threads" && command != "list") {
      if (!has_value) return "--threads needs a number";
      if (const std::string wrong = ParseThreadCount(argv[++i], Options.threads); !wrong.empty())
        return wrong;
    } else if (a == "-d" && command == "extract") {
      // Both a missing folder name and an empty one are refused.
      if (!has_value || argv[i + 1][0] == '\0') return "-d needs a folder";
      Options.dir = argv[++i];
    } else {
      return "unknown option " + a + " for " + command;
    }
  }
  if (!have_archive) return "no archive given";
  if (Options.archive.empty()) return "the archive name is empty";
  // Catches -x followed only by options, as in "-x -v", which leaves no pattern.
  if (excluding && Options.excludes.empty()) return "-x needs a pattern";
  return "";
}

}  // namespace zipkit::cli
