/*
 * Holds one help row per command and prints from that table: the overview with every synopsis, the
 * help of one command, and usage errors. PrintHelp and UsageError both look the command up by
 * exact name in kHelp. An unknown name falls back to the overview or to the full synopsis list.
 * The shared selection and verbosity texts are appended after a command's own text instead of
 * being repeated in each row.
 */
#include "cli/usage.h"

#include <cstdio>

#include "cli/exit_codes.h"

namespace zipkit::cli {

#ifndef ZIPKIT_VERSION
// This value applies only when the build defines no version of its own.
#define ZIPKIT_VERSION "0.0.0"
#endif
// It has external linkage through the extern declaration in usage.h, so --version and the help
// overview print the same text.
const char kVersion[] = ZIPKIT_VERSION;

namespace {

// One row of the help table. All three fields point at string literals, so rows own nothing and
// are never freed.
struct CommandHelp {
  const char* name;
  const char* synopsis;  // after "zipkit "
  const char* text;      // what it does and its options, one per line
};

// This text is appended only to the help of list, test and extract (see HasSelection). Each option
// text ends in a newline, so the texts concatenate directly.
constexpr const char kSelection[] =
    "  NAME|PATTERN...      only the entries named or matching (* and ? wildcards; a pattern\n"
    "                       without a folder part matches the name part in any folder)\n"
    "  -x PATTERN...        leave out the entries matching (every argument after -x)\n";

// This text is appended after the help of every command in kHelp, whatever the command.
constexpr const char kVerbosity[] =
    "  -q, --quiet          no progress and no summary\n"
    "  -v, --verbose        one line per entry\n";

// PrintSynopses lists the rows in this order. A synopsis that continues on a second line carries
// its own indentation, so it aligns under "zipkit ".
const CommandHelp kHelp[] = {
    {"list", "list ARCHIVE [NAME|PATTERN...] [-x PATTERN...] [-v | -q | --json]",
     "Lists the entries: size, method, packed size, ratio, date and name, and a totals line.\n"
     "  -v, --verbose        also CRC-32, mode or attributes, version made by, comments\n"
     "  -q, --quiet          only the names, one a line\n"
     "  --json               an array of objects (name, method, packed_size, unpacked_size,\n"
     "                       crc32, encrypted, date_time, is_dir, mode, comment, time)\n"},
    {"test",
     "test ARCHIVE [NAME|PATTERN...] [-x PATTERN...] [--password PW] [--threads N] [-q | -v]",
     "Decodes the entries and checks their CRC-32; writes nothing.\n"
     "  --password PW        the password of encrypted entries\n"
     "  --threads N          decode on N threads (the default: one per processor)\n"},
    {"extract",
     "extract ARCHIVE [NAME|PATTERN...] [-x PATTERN...] [-d DIR] [-j] [-o | -n | -u | -f]\n"
     "               [-p] [--password PW] [--threads N] [-q | -v]",
     "Extracts the entries below DIR (the current folder without -d), with their folders.\n"
     "  -d DIR               the target folder, made when missing\n"
     "  -j, --junk-paths     leave out the folders: every file lands in DIR itself\n"
     "  --paths              keep the folders (the default)\n"
     "  -o, --overwrite      replace existing files without asking\n"
     "  -n, --never          keep existing files, quietly\n"
     "  -u, --update         replace an existing file only when the entry is newer; extract\n"
     "                       the others\n"
     "  -f, --freshen        replace only existing files that are older than the entry;\n"
     "                       extract nothing new\n"
     "  -p, --stdout         write the entries' bytes to standard output, nothing else\n"
     "  --password PW        the password of encrypted entries\n"
     "  --threads N          decode on N threads (the default: one per processor); each file\n"
     "                       is still written, and asked about, in archive order\n"
     "Symbolic links are restored as links when they lead to a place below DIR, after every\n"
     "file; any other link fails and is not made (with -j links are files holding their text).\n"
     "Without -o, -n, -u or -f an existing file is asked about on a terminal (yes, no, all,\n"
     "none, rename); without a terminal it is kept and reported, and the exit status is 1.\n"},
    {"add",
     "add ARCHIVE FILE...|- [--name NAME] [--recurse] [--symlinks] [--paths | --strip-paths]\n"
     "               [--level 1|3|5|9] [--store | --method M] [--password PW] [--encrypt E]\n"
     "               [--split SIZE | --span SIZE] [--threads N]",
     "Adds files, folders (with --recurse their trees) and wildcard masks; the archive is made\n"
     "when missing. A name the archive holds already is reported and kept.\n"
     "  --recurse            folders with everything below them\n"
     "  -y, --symlinks       store symbolic links as links (by default the file they lead to)\n"
     "  --name NAME          the entry that standard input becomes when FILE is - (else \"-\")\n"
     "  --paths              names keep their folders (the default)\n"
     "  --strip-paths        names without their folders\n"
     "  --level N            deflate effort: 1, 3, 5 (the default) or 9\n"
     "  --store              store without compressing\n"
     "  --method M           deflate (the default), bzip2, lzma, xz, zstd or store\n"
     "  --password PW        encrypt the new entries\n"
     "  --encrypt E          zipcrypto (the default with a password), aes256, aes192 or aes128\n"
     "  --split SIZE         write volumes of at most SIZE bytes (k and m suffixes, at least\n"
     "                       64k): ARCHIVE.z01, .z02, ... and ARCHIVE itself last, as zip -s\n"
     "  --span SIZE          the same in our own layout: ARCHIVE first, then .z01, .z02, ...\n"
     "  --threads N          compress on N threads (the default: one per processor)\n"},
    {"update", "update ARCHIVE FILE... (options as for add)",
     "Adds the files the archive lacks and compresses again the entries whose files are newer\n"
     "or of another size; the archive is made when missing.\n"},
    {"replace", "replace ARCHIVE FILE... (options as for add)",
     "Adds files like add, replacing the entries of the same name.\n"},
    {"freshen",
     "freshen ARCHIVE [MASK...] [--level 1|3|5|9] [--store | --method M] [--password PW]\n"
     "               [--encrypt E] [--threads N]",
     "Compresses again the entries (all, or those the masks select) whose files in the current\n"
     "folder are newer than the entry or of another size.\n"},
    {"delete", "delete ARCHIVE MASK...", "Deletes the entries matching the masks.\n"},
    {"rename", "rename ARCHIVE OLD NEW", "Renames the entry OLD to NEW.\n"},
    {"comment", "comment ARCHIVE TEXT", "Sets the archive comment (\"\" removes it).\n"},
};

// Looks the name up by exact, case-sensitive comparison. Any name not in the table, including "",
// gives null, and callers take null to mean the overview.
const CommandHelp* Find(const std::string& Name) {
  for (const auto& h : kHelp)
    if (Name == h.name) return &h;
  return nullptr;
}

// This is decided by name, not by a field of the row, so a new command that takes selections must
// be added here to get kSelection.
bool HasSelection(const CommandHelp& H) {
  const std::string name = H.name;
  return name == "list" || name == "test" || name == "extract";
}

// Prefixes the first synopsis with "usage: " and the rest with seven spaces of the same width. For
// example, "usage: zipkit list ..." is followed by "       zipkit test ...". The help line is
// printed last because it is not in kHelp.
void PrintSynopses(std::FILE* Out) {
  const char* lead = "usage: ";
  for (const auto& h : kHelp) {
    std::fprintf(Out, "%szipkit %s\n", lead, h.synopsis);
    lead = "       ";
  }
  std::fprintf(Out, "       zipkit help [COMMAND] | --help | --version\n");
}

}  // namespace

// The result is true only for the rows of kHelp, so "help" itself is not a known command here.
bool IsKnownCommand(const std::string& Command) { return Find(Command) != nullptr; }

void PrintHelp(const std::string& Command) {
  const CommandHelp* h = Find(Command);
  // An unknown or empty Command prints the overview instead of an error.
  if (!h) {
    std::printf("zipkit %s: lists, tests, extracts and writes ZIP archives.\n\n", kVersion);
    PrintSynopses(stdout);
    std::printf(
        "\nzipkit help COMMAND (or zipkit COMMAND --help) describes one command.\n"
        "Exit status: 0 all is well, 1 some entries failed, 2 the archive cannot be opened or\n"
        "the usage is wrong.\n");
    return;
  }
  // The synopsis already begins with the command name, so only "zipkit " is prefixed.
  std::printf("usage: zipkit %s\n\n%s", h->synopsis, h->text);
  if (HasSelection(*h)) std::printf("%s", kSelection);
  std::printf("%s", kVerbosity);
}

int UsageError(const std::string& Command, const std::string& Problem) {
  std::fprintf(stderr, "zipkit: %s\n", Problem.c_str());
  // A known command gets its own synopsis and a pointer to its help. Otherwise every synopsis is
  // listed, so the user sees which commands exist.
  if (const CommandHelp* h = Find(Command)) {
    std::fprintf(stderr, "usage: zipkit %s\n", h->synopsis);
    std::fprintf(stderr, "Try 'zipkit help %s' for more.\n", h->name);
  } else {
    PrintSynopses(stderr);
  }
  // Every usage error ends with kExitCannotOpen, the status 2 that the overview documents for
  // wrong usage.
  return kExitCannotOpen;
}

}  // namespace zipkit::cli
