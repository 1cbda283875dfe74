/*
 * Runs the writing commands: it parses their arguments, configures the zip kit, runs the command
 * and saves the archive. RunWriteCommand checks the arguments with ParseWriteOptions against the
 * command's kCommands row. The WriteSession constructor then sets store options, method,
 * encryption, threads, spanning and event handlers on kit_. Run opens the archive, calls the
 * command's run function, counts pending bytes for the progress display, and saves. Engine
 * failures are counted in failures_, which decides between exit status 0 and 1. A new archive is
 * guarded by TNewArchiveFile, which deletes the file unless Keep is called after the save and
 * rename succeed.
 */
#include "cli/write_session.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "cli/printable.h"
#include "cli/thread_count.h"
#include "cli/usage.h"
#include "host/host.h"
#include "support/errors.h"
#include "support/paths.h"

namespace zipkit::cli {

namespace {

// One row per writing command: its run function and how many arguments it takes after the archive,
// where SIZE_MAX means there is no upper limit.
struct CommandEntry {
  const char* name;
  void (*run)(WriteSession&);
  size_t min_args, max_args;
  const char* needs;  // what a missing argument is, for the usage error
};

// freshen takes zero arguments at least, so its empty needs text is never shown.
const CommandEntry kCommands[] = {
    {"add", AddCommand, 1, SIZE_MAX, "files to add"},
    {"replace", ReplaceCommand, 1, SIZE_MAX, "files to add"},
    {"update", UpdateCommand, 1, SIZE_MAX, "files to add"},
    {"freshen", FreshenCommand, 0, SIZE_MAX, ""},
    {"delete", DeleteCommand, 1, SIZE_MAX, "the names or masks to delete"},
    {"rename", RenameCommand, 2, 2, "the old and the new name"},
    {"comment", CommentCommand, 1, 1, "the comment text"},
};

const CommandEntry* FindCommand(const std::string& Name) {
  for (const auto& c : kCommands)
    if (Name == c.name) return &c;
  return nullptr;
}

// A size in bytes, or in KiB / MiB with the suffix k or m; 0 when it is not one.
int32_t ParseSize(const std::string& Text) {
  char* end = nullptr;
  const long long n = std::strtoll(Text.c_str(), &end, 10);
  // Text without leading digits sets end to the start and is refused. Zero and negative sizes are
  // refused too, which leaves 0 free to mean "not a size".
  if (end == Text.c_str() || n <= 0) return 0;
  long long scale = 1;
  const std::string suffix = end;
  // The suffix must be exactly one letter, so "64kb" gives 0.
  if (suffix == "k" || suffix == "K") scale = 1024;
  else if (suffix == "m" || suffix == "M") scale = 1024 * 1024;
  else if (!suffix.empty()) return 0;
  // The range is checked before multiplying. "3m" gives 3 × 1048576 = 3145728, while "2048m"
  // exceeds INT32_MAX / 1048576 = 2047 and gives 0.
  if (n > INT32_MAX / scale) return 0;
  return static_cast<int32_t>(n * scale);
}

template <typename T>
struct Named {
  const char* name;
  T value;
};

// --method: deflate (storing what does not shrink), the libraries' methods, or store.
const Named<TAbZipSupportedMethod> kMethodNames[] = {
    {"deflate", smBestMethod}, {"store", smStored}, {"bzip2", smBzip2},
    {"lzma", smLzma},          {"xz", smXz},        {"zstd", smZstd}};
// --encrypt, for the entries of --password.
const Named<TAbZipEncryption> kEncryptionNames[] = {
    {"aes256", zeAes256}, {"aes192", zeAes192}, {"aes128", zeAes128}, {"zipcrypto", zeTraditional}};

// Matches the name exactly and is case-sensitive. Value is left untouched when no row matches.
template <typename T, size_t N>
bool Lookup(const Named<T> (&Table)[N], const std::string& Name, T& Value) {
  for (const auto& row : Table) {
    if (Name != row.name) continue;
    Value = row.value;
    return true;
  }
  return false;
}

// Level 5, and any value other than 1, 3 or 9, maps to doNormal. ParseWriteOptions lets only 1, 3,
// 5 and 9 through.
TAbZipDeflationOption OptionForLevel(int Level) {
  switch (Level) {
    case 1: return doSuperFast;
    case 3: return doFast;
    case 9: return doMaximum;
    default: return doNormal;
  }
}

// Whether the file of Item is newer than the entry, or of another size.
bool ChangedOnDisk(const TAbArchiveItem& Item) {
  const int64_t stamp = host::FileAge(Item.DiskName);
  // The entry's date goes in the upper 16 bits and its time in the lower 16, so one unsigned
  // comparison with the file's stamp orders by date and then by time.
  const uint32_t entry = static_cast<uint32_t>(Item.FileDate()) << 16 | Item.FileTime();
  // A negative stamp counts as changed, and so does any difference in size, whichever way.
  return stamp < 0 || static_cast<uint64_t>(stamp) > entry ||
         host::FileSizeOf(Item.DiskName) != Item.UnpackedSize();
}

// Gives the verb of the -v line. Processes not listed print "working on".
const char* ProcessText(TAbProcessType Process) {
  switch (Process) {
    case prAdd: return "adding";
    case prDelete: return "deleting";
    case prFreshen: return "freshening";
    case prMove: return "renaming";
    case prReplace: return "replacing";
    default: return "working on";
  }
}

}  // namespace

std::string EngineName(std::string Path) { return host::EnginePathOf(Path); }

bool IsWriteCommand(const std::string& Command) { return FindCommand(Command) != nullptr; }

std::string ParseWriteOptions(int argc, char** argv, WriteOptions& Options) {
  // The command is stored before anything else is checked, so a usage error can still name it for
  // UsageError.
  Options.command = argv[1];
  const CommandEntry* command = FindCommand(Options.command);
  if (!command) return "unknown command " + Options.command;
  bool positional_only = false, named_input = false;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    // Takes the next argument as the option's value. It returns false when the option comes last,
    // and i is left unchanged in that case.
    auto value = [&](std::string& Into) {
      if (i + 1 >= argc) return false;
      Into = argv[++i];
      return true;
    };
    // A lone "-" and every argument after "--" are positional, so a file whose name starts with a
    // dash can follow "--".
    if (positional_only || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
    } else if (a == "--") {
      positional_only = true;
    } else if (a == "--level") {
      if (!value(v)) return "--level needs a value (1, 3, 5 or 9)";
      if (v != "1" && v != "3" && v != "5" && v != "9")
        return "--level " + v + ": the level is 1, 3, 5 or 9";
      // The value is one of four single digits, so its first character gives the level.
      Options.level = v[0] - '0';
    } else if (a == "-q" || a == "--quiet") {
      // -q and -v cancel each other, and the one given last wins.
      Options.quiet = true, Options.verbose = false;
    } else if (a == "-v" || a == "--verbose") {
      Options.verbose = true, Options.quiet = false;
    } else if (a == "--store") {
      // --store and --method write the same field, so whichever comes last wins.
      Options.method = smStored;
    } else if (a == "--method") {
      if (!value(v)) return "--method needs a value (deflate, bzip2, lzma, xz, zstd or store)";
      if (!Lookup(kMethodNames, v, Options.method))
        return "--method " + v + ": the method is deflate, bzip2, lzma, xz, zstd or store";
    } else if (a == "--encrypt") {
      if (!value(v)) return "--encrypt needs a value (aes256, aes192, aes128 or zipcrypto)";
      if (!Lookup(kEncryptionNames, v, Options.encryption))
        return "--encrypt " + v + ": the scheme is aes256, aes192, aes128 or zipcrypto";
    } else if (a == "--password") {
      if (!value(Options.password)) return "--password needs a value";
    } else if (a == "--span" || a == "--split") {
      if (!value(v)) return a + " needs a size";
      // --span and --split share the size, and the last one given decides the naming. For example,
      // --split 64k sets span to 65536 and split to true.
      if ((Options.span = ParseSize(v)) == 0)
        return a + " " + v + ": not a size (bytes, or a number with k or m)";
      Options.split = a == "--split";
    } else if (a == "--threads") {
      if (!value(v)) return "--threads needs a number";
      if (const std::string wrong = ParseThreadCount(v, Options.threads); !wrong.empty())
        return wrong;
    } else if (a == "--recurse") {
      Options.recurse = true;
    } else if (a == "--name") {
      // An empty --name is rejected just like a missing one.
      if (!value(Options.stdin_name) || Options.stdin_name.empty())
        return "--name needs the name of the entry that standard input (-) becomes";
      named_input = true;
    } else if (a == "--symlinks" || a == "-y") {
      Options.symlinks = true;
    } else if (a == "--paths") {
      Options.strip_paths = false;
    } else if (a == "--strip-paths") {
      Options.strip_paths = true;
    } else {
      return "unknown option " + a + " for " + Options.command;
    }
  }
  if (positional.empty()) return "no archive given";
  // The first positional argument is always the archive, and the rest are the command's arguments.
  Options.archive = positional.front();
  Options.args.assign(positional.begin() + 1, positional.end());
  const size_t n = Options.args.size();
  if (n < command->min_args) return Options.command + " needs " + command->needs;
  // This names the first surplus argument. For "rename A B C" that is C, at index 2, which equals
  // max_args.
  if (n > command->max_args) return "unexpected argument " + Options.args[command->max_args];
  // The "-" checks come after the counts, so a missing argument is reported first. A --name given
  // without "-" is an error rather than being ignored.
  const auto dashes = std::count(Options.args.begin(), Options.args.end(), "-");
  if (dashes > 0 && Options.command != "add") return "standard input (-) is stored by add only";
  if (dashes > 1) return "standard input (-) can be stored once";
  if (named_input && dashes == 0)
    return "--name names the entry of standard input, but - is not given";
  return "";
}

void WritingZipKit::ConfigureArchive() {
  TAbZipKit::ConfigureArchive();
  // The base configuration runs first, then the flags copied from the options. Nothing more
  // happens when no archive is open.
  TAbZipArchive* archive = OpenedArchive();
  if (!archive) return;
  // The tool runs on Unix, where files have modes, UTC times and UTF-8 names worth keeping.
  archive->StoreUnixMetadata = true;
  archive->StoreSymlinks = store_symlinks;
  archive->WriteSplitSet = split_naming;
}

WriteSession::WriteSession(const WriteOptions& Options)
    : opts_(Options), progress_(stderr, !Options.quiet && isatty(STDERR_FILENO) != 0) {
  // soStripDrive and soRemoveDots are always on, while recursion and path stripping follow the
  // options.
  TAbStoreOptions store{soStripDrive, soRemoveDots};
  if (opts_.recurse) store.Include(soRecurse);
  if (opts_.strip_paths) store.Include(soStripPath);
  kit_.SetStoreOptions(store);
  kit_.store_symlinks = opts_.symlinks;
  kit_.split_naming = opts_.split;
  kit_.SetCompressionMethodToUse(opts_.method);
  kit_.SetEncryption(opts_.encryption);
  kit_.SetDeflationOption(OptionForLevel(opts_.level));
  // A value of 0 (no --threads) becomes one thread per processor.
  kit_.SetCompressionThreads(ThreadsToUse(opts_.threads));
  kit_.SetPassword(opts_.password);
  kit_.SetSpanningThreshold(opts_.span);
  kit_.ArchiveProgressMeter = &progress_.ArchiveMeter();
  kit_.ItemProgressMeter = &progress_.ItemMeter();
  // Nothing here asks the user: a set on removable disks cannot be written from the tool.
  kit_.SetOnRequestLastDisk([](TObject*, bool& Abort) { Abort = true; });
  kit_.SetOnRequestNthDisk([](TObject*, uint8_t, bool& Abort) { Abort = true; });
  kit_.SetOnRequestBlankDisk([](TObject*, bool& Abort) { Abort = true; });
  // Runs before each item is processed. Setting Confirm to false skips the item.
  kit_.OnConfirmProcessItem = [this](TObject*, TAbArchiveItem* Item, TAbProcessType Process,
                                     bool& Confirm) {
    ++events_;
    // The engine freshens an entry whose file has another date; an older file of the same size
    // is no change worth storing.
    if (Process == prFreshen && !ChangedOnDisk(*Item)) {
      Confirm = false;
      return;
    }
    // Each confirmed item becomes the current name in the progress display. With -v the progress
    // line is cleared first so the printed line does not mix with it.
    progress_.SetCurrent(Item->StoredName());
    if (opts_.verbose) {
      progress_.Clear();
      std::printf("%12s: %s\n", ProcessText(Process), Printable(Item->StoredName()).c_str());
    }
  };
  kit_.OnArchiveItemProgress = [this](TObject*, TAbArchiveItem* Item, uint8_t, bool&) {
    // A new progress entry starts only when the reported item changes. Its size comes from
    // pending_bytes_, or is 0 when CountPendingBytes recorded none. A null item resets shown_
    // without starting an entry.
    if (Item != shown_) {
      shown_ = Item;
      const auto pending = pending_bytes_.find(Item);
      if (Item)
        progress_.StartEntry(Item->StoredName(),
                             pending == pending_bytes_.end() ? 0 : pending->second);
    }
  };
  kit_.OnProcessItemFailure = [this](TObject*, TAbArchiveItem* Item, TAbProcessType,
                                     TAbErrorClass, int32_t) {
    ++events_;
    // The message comes from the opened archive. Each failure makes Run return status 1 through
    // failures_.
    Fail(Item->StoredName(), kit_.OpenedArchive()->FailureMessage());
  };
}

void WriteSession::Error(const std::string& Subject, const std::string& Message) {
  // The progress line is cleared first so the message starts on a fresh line, and both parts pass
  // through Printable.
  progress_.Clear();
  std::fprintf(stderr, "zipkit: %s: %s\n", Printable(Subject).c_str(), Printable(Message).c_str());
}

// Runs after the command has queued its changes and before Save. It sums the sizes of items
// waiting to be added, freshened or replaced, resolving their disk names against the archive's
// base directory. An item added from a stream counts the size of the session's source stream.
void WriteSession::CountPendingBytes() {
  TAbZipArchive& archive = Archive();
  uint64_t total = 0;
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    const TAbArchiveItem* item = archive.ZipItem(i);
    int64_t size = 0;
    switch (item->PendingAction) {
      case iaAdd:
      case iaFreshen:
      case iaReplace:
        size = host::FileSizeOf(ResolvePath(archive.BaseDirectory(), item->DiskName));
        break;
      case iaAddFromStream:
        size = source_ ? source_->Size() : 0;
        break;
      default:
        break;
    }
    // Zero and negative sizes are kept out of both the map and the total.
    if (size <= 0) continue;
    pending_bytes_[item] = static_cast<uint64_t>(size);
    total += static_cast<uint64_t>(size);
  }
  progress_.SetTotalBytes(total);
}

// The failure is counted before it is reported, and Run returns status 1 when any failure was
// counted.
void WriteSession::Fail(const std::string& Subject, const std::string& Message) {
  ++failures_;
  Error(Subject, Message);
}

namespace {

// The file of an archive this command makes: removed when the command fails or a signal ends
// it, kept once the archive is complete.
class TNewArchiveFile {
 public:
  // Registers the name to be removed if a signal ends the process. The slot it returns is released
  // in the destructor.
  explicit TNewArchiveFile(std::string Name)
      : name_(std::move(Name)), slot_(host::RemoveOnSignal(name_)) {}
  // Deletes the file unless Keep was called, then releases the signal slot.
  ~TNewArchiveFile() {
    if (!kept_) host::DeleteFile(name_);
    host::KeepAfterSignal(slot_);
  }
  // Copying is disabled because two copies would each delete the same file.
  TNewArchiveFile(const TNewArchiveFile&) = delete;
  TNewArchiveFile& operator=(const TNewArchiveFile&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  int32_t slot_;
  bool kept_ = false;
};

}  // namespace

int WriteSession::Run() {
  const CommandEntry* command = FindCommand(opts_.command);
  const std::string name = EngineName(opts_.archive);
  // Only these three commands may create a missing archive, and every other command needs the
  // archive to exist.
  const bool creates =
      opts_.command == "add" || opts_.command == "replace" || opts_.command == "update";
  const bool existed = host::FileExists(name);
  if (!existed && !creates) {
    Error(opts_.archive, EngineText(25));  // File not found
    return kExitCannotOpen;
  }
  // A new archive is made under a temporary name beside it and takes its own name only when it
  // is complete, so that nothing partial or empty ever shows under that name. A spanned set is
  // named after the archive from its first volume on: it is made in place and removed if it
  // fails (its other volumes are the save's to remove).
  std::string open_name = name;
  if (!existed && opts_.span == 0) {
    open_name = host::GetTempFileName(FolderPart(host::ExpandFileName(name)), "ZKN", true);
    if (open_name.empty()) {
      Error(opts_.archive, "Cannot create file " + opts_.archive + ": " +
                               host::SysErrorMessage(host::LastError()));
      return kExitCannotOpen;
    }
  }
  std::unique_ptr<TNewArchiveFile> fresh;
  // The guard is made only for a new archive, so an existing archive is never deleted by it. With
  // spanning it guards the archive's own name, because no temporary name is used then.
  if (!existed) fresh = std::make_unique<TNewArchiveFile>(open_name);
  try {
    kit_.SetFileName(open_name);
    // A SetFileName that leaves no archive open counts as an open failure as well.
    if (!kit_.OpenedArchive()) throw EAbNoArchive();
  } catch (const std::exception& e) {
    Error(opts_.archive, e.what());
    return kExitCannotOpen;
  }

  TAbZipArchive& archive = Archive();
  // A new archive that would hold nothing (nothing found, or every file failed) is not left
  // behind: its file goes with the session.
  auto nothing_added = [&] {
    // Refusing the save makes CloseFile drop the queued changes. The file itself is deleted when
    // fresh goes out of scope.
    kit_.OnConfirmSave = [](TObject*, bool& Confirm) { Confirm = false; };
    kit_.CloseFile();
    Error(opts_.archive, "nothing to add");
    return kExitSomeFailed;
  };
  try {
    command->run(*this);
    // The emptiness check runs before saving, so an empty new archive is never written. It runs
    // again after the save, since items that fail during the save can leave the archive empty.
    if (!existed && archive.ItemCount() == 0) return nothing_added();
    CountPendingBytes();
    kit_.Save();
    if (!existed && archive.ItemCount() == 0) return nothing_added();
  } catch (const std::exception& e) {
    // The archive file is as it was; the changes are dropped.
    Error(opts_.archive, e.what());
    // The save is refused so that closing does not write the half-done changes. An error while
    // closing is swallowed, because the first error is already reported.
    kit_.OnConfirmSave = [](TObject*, bool& Confirm) { Confirm = false; };
    try {
      kit_.CloseFile();
    } catch (const std::exception&) {
    }
    return kExitCannotOpen;
  }
  progress_.Clear();
  kit_.CloseFile();
  // open_name differs from name only for a new archive without spanning. A failed rename leaves
  // fresh unkept, so the temporary file is deleted.
  if (open_name != name && !host::RenameFile(open_name, name)) {
    Error(opts_.archive, host::SysErrorMessage(host::LastError()));
    return kExitCannotOpen;
  }
  if (fresh) fresh->Keep();
  return failures_ ? kExitSomeFailed : kExitOk;
}

int RunWriteCommand(int argc, char** argv) {
  WriteOptions options;
  const std::string problem = ParseWriteOptions(argc, argv, options);
  // Parse errors go to UsageError, which returns 2 and shows the command's synopsis when the
  // command is known.
  if (!problem.empty()) return UsageError(options.command, problem);
  try {
    // Any exception escaping the constructor or Run becomes exit status 2.
    return WriteSession(options).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zipkit: %s\n", e.what());
    return kExitCannotOpen;
  }
}

}  // namespace zipkit::cli
