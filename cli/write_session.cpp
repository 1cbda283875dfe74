#include "cli/write_session.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "cli/printable.h"
#include "host/host.h"
#include "support/errors.h"
#include "support/paths.h"

namespace zipkit::cli {

const char kWriteUsage[] =
    "       zipkit add ARCHIVE FILE... [--recurse] [--paths | --strip-paths] [--level 1|3|5|9]\n"
    "                  [--store | --method deflate|bzip2|lzma|xz|zstd|store] [--password PW]\n"
    "                  [--encrypt aes256|aes128|zipcrypto] [--span SIZE]\n"
    "       zipkit replace ARCHIVE FILE... (options as for add)\n"
    "       zipkit freshen ARCHIVE [MASK...] [--level 1|3|5|9] [--store | --method M]\n"
    "                  [--password PW] [--encrypt E]\n"
    "       zipkit delete ARCHIVE MASK...\n"
    "       zipkit rename ARCHIVE OLD NEW\n"
    "       zipkit comment ARCHIVE TEXT\n";

namespace {

struct CommandEntry {
  const char* name;
  void (*run)(WriteSession&);
  size_t min_args, max_args;
};

const CommandEntry kCommands[] = {
    {"add", AddCommand, 1, SIZE_MAX},         {"replace", ReplaceCommand, 1, SIZE_MAX},
    {"freshen", FreshenCommand, 0, SIZE_MAX}, {"delete", DeleteCommand, 1, SIZE_MAX},
    {"rename", RenameCommand, 2, 2},          {"comment", CommentCommand, 1, 1},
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
  if (end == Text.c_str() || n <= 0) return 0;
  long long scale = 1;
  const std::string suffix = end;
  if (suffix == "k" || suffix == "K") scale = 1024;
  else if (suffix == "m" || suffix == "M") scale = 1024 * 1024;
  else if (!suffix.empty()) return 0;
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

template <typename T, size_t N>
bool Lookup(const Named<T> (&Table)[N], const std::string& Name, T& Value) {
  for (const auto& row : Table) {
    if (Name != row.name) continue;
    Value = row.value;
    return true;
  }
  return false;
}

TAbZipDeflationOption OptionForLevel(int Level) {
  switch (Level) {
    case 1: return doSuperFast;
    case 3: return doFast;
    case 9: return doMaximum;
    default: return doNormal;
  }
}

// The text for a failure reported by class and code only.
std::string FailureText(TAbErrorClass Class, int32_t Code) {
  switch (Class) {
    case ecArchiveFault: return EngineText(Code);
    case ecIoFault: return host::SysErrorMessage(Code);
    case ecFilerFault: return "Stream read or write error";
    case ecCreateFault: return "Cannot create file";
    case ecOpenFault: return "Cannot open file";
    default: return "Unexpected error";
  }
}

}  // namespace

std::string EngineName(std::string Path) { return host::EnginePathOf(Path); }

bool IsWriteCommand(const std::string& Command) { return FindCommand(Command) != nullptr; }

bool ParseWriteOptions(int argc, char** argv, WriteOptions& Options) {
  if (argc < 3) return false;
  Options.command = argv[1];
  const CommandEntry* command = FindCommand(Options.command);
  if (!command) return false;
  bool positional_only = false;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& Into) {
      if (i + 1 >= argc) return false;
      Into = argv[++i];
      return true;
    };
    std::string v;
    if (positional_only || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
    } else if (a == "--") {
      positional_only = true;
    } else if (a == "--level") {
      if (!value(v) || (v != "1" && v != "3" && v != "5" && v != "9")) return false;
      Options.level = v[0] - '0';
    } else if (a == "--store") {
      Options.method = smStored;
    } else if (a == "--method") {
      if (!value(v) || !Lookup(kMethodNames, v, Options.method)) return false;
    } else if (a == "--encrypt") {
      if (!value(v) || !Lookup(kEncryptionNames, v, Options.encryption)) return false;
    } else if (a == "--password") {
      if (!value(Options.password)) return false;
    } else if (a == "--span") {
      if (!value(v) || (Options.span = ParseSize(v)) == 0) return false;
    } else if (a == "--recurse") {
      Options.recurse = true;
    } else if (a == "--paths") {
      Options.strip_paths = false;
    } else if (a == "--strip-paths") {
      Options.strip_paths = true;
    } else {
      return false;
    }
  }
  if (positional.empty()) return false;
  Options.archive = positional.front();
  Options.args.assign(positional.begin() + 1, positional.end());
  return Options.args.size() >= command->min_args && Options.args.size() <= command->max_args;
}

void WritingZipKit::ConfigureArchive() {
  TAbZipKit::ConfigureArchive();
  TAbZipArchive* archive = OpenedArchive();
  if (!archive) return;
  auto insert = archive->InsertHook;
  archive->InsertHook = [this, insert](TAbZipArchive& A, TAbZipItem& I, TStream& Out) {
    try {
      if (!insert) throw EAbZipNoInsertion();
      insert(A, I, Out);
    } catch (const std::exception& e) {
      last_failure = e.what();
      throw;
    }
  };
}

WriteSession::WriteSession(const WriteOptions& Options)
    : opts_(Options), progress_(stderr, isatty(STDERR_FILENO) != 0) {
  TAbStoreOptions store{soStripDrive, soRemoveDots};
  if (opts_.recurse) store.Include(soRecurse);
  if (opts_.strip_paths) store.Include(soStripPath);
  kit_.SetStoreOptions(store);
  kit_.SetCompressionMethodToUse(opts_.method);
  kit_.SetEncryption(opts_.encryption);
  kit_.SetDeflationOption(OptionForLevel(opts_.level));
  kit_.SetPassword(opts_.password);
  kit_.SetSpanningThreshold(opts_.span);
  kit_.ArchiveProgressMeter = &progress_.ArchiveMeter();
  kit_.ItemProgressMeter = &progress_.ItemMeter();
  // Nothing here asks the user: a set on removable disks cannot be written from the tool.
  kit_.SetOnRequestLastDisk([](TObject*, bool& Abort) { Abort = true; });
  kit_.SetOnRequestNthDisk([](TObject*, uint8_t, bool& Abort) { Abort = true; });
  kit_.SetOnRequestBlankDisk([](TObject*, bool& Abort) { Abort = true; });
  kit_.OnConfirmProcessItem = [this](TObject*, TAbArchiveItem* Item, TAbProcessType, bool&) {
    ++events_;
    kit_.last_failure.clear();
    progress_.SetCurrent(Item->StoredName());
  };
  kit_.OnArchiveItemProgress = [this](TObject*, TAbArchiveItem* Item, uint8_t, bool&) {
    if (Item != shown_) {
      shown_ = Item;
      if (Item) progress_.SetCurrent(Item->StoredName());
    }
  };
  kit_.OnProcessItemFailure = [this](TObject*, TAbArchiveItem* Item, TAbProcessType,
                                     TAbErrorClass Class, int32_t Code) {
    ++events_;
    Fail(Item->StoredName(), kit_.last_failure.empty() ? FailureText(Class, Code) : kit_.last_failure);
    kit_.last_failure.clear();
  };
}

void WriteSession::Error(const std::string& Subject, const std::string& Message) {
  progress_.Clear();
  std::fprintf(stderr, "zipkit: %s: %s\n", Printable(Subject).c_str(), Printable(Message).c_str());
}

void WriteSession::Fail(const std::string& Subject, const std::string& Message) {
  ++failures_;
  Error(Subject, Message);
}

namespace {

// The file of an archive this command makes: removed when the command fails or a signal ends
// it, kept once the archive is complete.
class TNewArchiveFile {
 public:
  explicit TNewArchiveFile(std::string Name)
      : name_(std::move(Name)), slot_(host::RemoveOnSignal(name_)) {}
  ~TNewArchiveFile() {
    if (!kept_) host::DeleteFile(name_);
    host::KeepAfterSignal(slot_);
  }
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
  const bool creates = opts_.command == "add" || opts_.command == "replace";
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
  if (!existed) fresh = std::make_unique<TNewArchiveFile>(open_name);
  try {
    kit_.SetFileName(open_name);
    if (!kit_.OpenedArchive()) throw EAbNoArchive();
  } catch (const std::exception& e) {
    Error(opts_.archive, e.what());
    return kExitCannotOpen;
  }

  TAbZipArchive& archive = Archive();
  try {
    command->run(*this);
    if (!existed && archive.ItemCount() == 0) {
      // Nothing to add: no archive is left behind.
      kit_.OnConfirmSave = [](TObject*, bool& Confirm) { Confirm = false; };
      kit_.CloseFile();
      Error(opts_.archive, "nothing to add");
      return kExitSomeFailed;
    }
    kit_.Save();
  } catch (const std::exception& e) {
    // The archive file is as it was; the changes are dropped.
    Error(opts_.archive, e.what());
    kit_.OnConfirmSave = [](TObject*, bool& Confirm) { Confirm = false; };
    try {
      kit_.CloseFile();
    } catch (const std::exception&) {
    }
    return kExitCannotOpen;
  }
  progress_.Clear();
  kit_.CloseFile();
  if (open_name != name && !host::RenameFile(open_name, name)) {
    Error(opts_.archive, host::SysErrorMessage(host::LastError()));
    return kExitCannotOpen;
  }
  if (fresh) fresh->Keep();
  return failures_ ? kExitSomeFailed : kExitOk;
}

int RunWriteCommand(int argc, char** argv) {
  WriteOptions options;
  if (!ParseWriteOptions(argc, argv, options)) {
    std::fputs("usage: zipkit COMMAND ARCHIVE ...\n", stderr);
    std::fputs(kWriteUsage, stderr);
    return kExitCannotOpen;
  }
  try {
    return WriteSession(options).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zipkit: %s\n", e.what());
    return kExitCannotOpen;
  }
}

}  // namespace zipkit::cli
