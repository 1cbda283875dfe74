// The reading commands of the zipkit tool: list, test and extract ZIP archives with the
// engine's zip kit component. Archives are opened read-only and never written.
//
// Exit status: 0 all is well, 1 some entries failed (or a name selected nothing, or an existing
// file was kept without a terminal to ask), 2 the archive cannot be opened or the usage is
// wrong. Never waits for input without a terminal.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "cli/entry_text.h"
#include "cli/exit_codes.h"
#include "cli/list_command.h"
#include "cli/overwrite.h"
#include "cli/password_prompt.h"
#include "cli/printable.h"
#include "cli/progress.h"
#include "cli/read_commands.h"
#include "cli/read_options.h"
#include "cli/selection.h"
#include "cli/stdout_stream.h"
#include "cli/usage.h"
#include "host/host.h"
#include "support/errors.h"
#include "support/file_system.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "unzip/extract.h"
#include "zip/zip_unix_fields.h"
#include "zipkit/zip_kit.h"

namespace zipkit::cli {

namespace {

// An entry name with "\" between folders, as paths inside the engine are written.
std::string EntryPath(std::string Name) {
  ToBackslashes(Name);
  return Name;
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

bool IsTerminal(int Fd) { return isatty(Fd) != 0; }

// The zip kit as this tool uses it: archives are opened read-only and never created or
// written, and each failure keeps the text of its exception for the report.
class ReadingZipKit : public TAbZipKit {
 public:
  void SetFileName(const std::string& Value) override {
    TAbCustomZipBrowser::SetFileName(Value);
  }

  void ConfigureArchive() override {
    TAbZipKit::ConfigureArchive();
    TAbZipArchive* archive = OpenedArchive();
    if (!archive) return;
    archive->RestoreSymlinks = true;
    auto extract = archive->ExtractHook;
    archive->ExtractHook = [this, extract](TAbZipArchive& A, TAbZipItem& I, const std::string& N) {
      try {
        extract(A, I, N);
      } catch (const std::exception& e) {
        last_failure = e.what();
        throw;
      }
    };
  }

  std::string last_failure;
};

class Tool {
 public:
  explicit Tool(const ReadOptions& Opts)
      : opts_(Opts),
        progress_(stderr, !Opts.quiet && IsTerminal(STDERR_FILENO)),
        selected_(Opts.names, Opts.excludes),
        overwrite_(Opts.overwrite, IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO) ? stderr : nullptr,
                   stdin) {
    kit_.SetExtractOptions(Opts.junk_paths ? TAbExtractOptions{eoCreateDirs}
                                           : TAbExtractOptions{eoCreateDirs, eoRestorePath});
    kit_.SetPassword(Opts.password);
    kit_.ArchiveProgressMeter = &progress_.ArchiveMeter();
    kit_.ItemProgressMeter = &progress_.ItemMeter();
    // Nothing here writes an archive or asks for disks.
    kit_.OnConfirmSave = [](TObject*, bool& Confirm) { Confirm = false; };
    kit_.SetOnRequestLastDisk([](TObject*, bool& Abort) { Abort = true; });
    kit_.SetOnRequestNthDisk([](TObject*, uint8_t, bool& Abort) { Abort = true; });
    kit_.SetOnRequestBlankDisk([](TObject*, bool& Abort) { Abort = true; });
    kit_.OnConfirmProcessItem = [this](TObject*, TAbArchiveItem* Item, TAbProcessType, bool&) {
      kit_.last_failure.clear();
      progress_.SetCurrent(Item->StoredName());
    };
    kit_.OnProcessItemFailure = [this](TObject*, TAbArchiveItem*, TAbProcessType,
                                       TAbErrorClass Class, int32_t Code) {
      failed_ = true;
      ReportEntry(current_, kit_.last_failure.empty() ? FailureText(Class, Code) : kit_.last_failure);
    };
    kit_.OnConfirmOverwrite = [this](std::string& Path, bool& Confirm) { ConfirmOverwrite(Path, Confirm); };
    // Without --password an encrypted entry asks on a terminal; the answer serves the entries
    // after it too. Without a terminal the entry fails at once.
    kit_.OnNeedPassword = [this](TObject*, std::string& Password) {
      progress_.Clear();
      if (opts_.password.empty() && AskPassword("password for " + Printable(current_) + ": ", Password)) kit_.SetPassword(Password);
    };
  }

  int Run() {
    try {
      kit_.SetFileName(host::EnginePathOf(opts_.archive));
      if (!kit_.OpenedArchive()) {
        Error(opts_.archive, EngineText(25));  // File not found
        return kExitCannotOpen;
      }
    } catch (const std::exception& e) {
      Error(opts_.archive, e.what());
      return kExitCannotOpen;
    }
    int status = kExitOk;
    if (opts_.command == "list") ListEntries(*kit_.OpenedArchive(), opts_, selected_);
    else if (opts_.command == "test") status = Test();
    else status = opts_.to_stdout ? ExtractToStdout() : Extract();
    if (status == kExitCannotOpen) return status;
    for (const std::string& name : selected_.Unmatched()) ReportEntry(name, "name not matched");
    return failures_ ? kExitSomeFailed : kExitOk;
  }

 private:
  void Error(const std::string& Subject, const std::string& Message) {
    progress_.Clear();
    std::fprintf(stderr, "zipkit: %s: %s\n", Printable(Subject).c_str(), Printable(Message).c_str());
  }

  void ReportEntry(const std::string& Name, const std::string& Message) {
    ++failures_;
    Error(Name, Message);
  }

  // Verbose lines go where they cannot mix with extracted bytes.
  void Say(const char* What, const std::string& Name) {
    if (!opts_.verbose) return;
    progress_.Clear();
    std::fprintf(opts_.to_stdout ? stderr : stdout, "%12s: %s\n", What, Printable(Name).c_str());
  }

  // The selected entries in archive order, each with the name the tool uses for it.
  template <typename Work>
  void ForEachSelected(Work&& Do) {
    TAbZipArchive& archive = *kit_.OpenedArchive();
    const int32_t n = archive.ItemCount();
    uint64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
      const TAbZipItem& item = *archive.ZipItem(i);
      if (selected_.Selects(EntryName(item))) total += static_cast<uint64_t>(item.UnpackedSize());
    }
    progress_.SetTotalBytes(total);
    for (int32_t i = 0; i < n; ++i) {
      TAbZipItem& item = *archive.ZipItem(i);
      current_ = EntryName(item);
      if (!selected_.Selects(current_)) continue;
      progress_.StartEntry(current_, static_cast<uint64_t>(item.UnpackedSize()));
      progress_.ItemMeter().ResetMeter();
      Do(i, item);
      progress_.ArchiveMeter().ShowPercent(PercentOf(i + 1, n));
    }
    progress_.Clear();
  }

  int Test() {
    int tested = 0;
    ForEachSelected([&](int32_t i, TAbZipItem& item) {
      if (IsFolderName(current_)) return;
      ++tested;
      kit_.OpenedArchive()->CurrentItem = &item;
      const int before = failures_;
      try {
        kit_.OpenedArchive()->VerifyItemAt(i);
      } catch (const std::exception& e) {
        ReportEntry(current_, e.what());
      }
      if (failures_ == before) Say("OK", current_);
    });
    if (!opts_.quiet) std::printf("%d entries tested, %d failed\n", tested, failures_);
    return kExitOk;
  }

  // The entries' bytes one after another on standard output, nothing else.
  int ExtractToStdout() {
    StdoutStream out;
    ForEachSelected([&](int32_t i, TAbZipItem& item) {
      if (IsFolderName(current_)) return;
      kit_.OpenedArchive()->CurrentItem = &item;
      try {
        kit_.OpenedArchive()->UnpackItemToStreamAt(i, &out);
        Say("written", current_);
      } catch (const std::exception& e) {
        ReportEntry(current_, e.what());
      }
    });
    if (std::fflush(stdout) != 0) {
      Error("standard output", "Stream write error");
      return kExitCannotOpen;
    }
    return kExitOk;
  }

  // Where the entry named Name lands below base_.
  std::string OutputPath(const std::string& Name) const {
    const std::string name = EntryPath(Name);
    return base_ + "\\" + (opts_.junk_paths ? NamePart(name) : SafeRelativePath(name));
  }

  int Extract() {
    base_ = host::ExpandFileName(host::EnginePathOf(opts_.dir));
    while (base_.size() > 1 && base_.back() == '\\') base_.pop_back();
    std::vector<std::string> folders;
    std::vector<int32_t> links;  // made after every file, so that none is written through one
    try {
      MakeFolderPath(base_);
      kit_.SetBaseDirectory(base_);
      ForEachSelected([&](int32_t i, TAbZipItem& item) {
        if (IsFolderName(current_)) {
          if (!opts_.junk_paths) folders.push_back(current_);
          return;
        }
        if (NamePart(EntryPath(current_)).empty()) {
          ReportEntry(current_.empty() ? "entry " + std::to_string(i + 1) : current_,
                      "The entry has no file name");
          return;
        }
        if (IsSymbolicLinkEntry(item)) links.push_back(i);
        else ExtractOne(i, item);
      });
      for (const int32_t i : links) {
        TAbZipItem& item = *kit_.OpenedArchive()->ZipItem(i);
        current_ = EntryName(item);
        ExtractOne(i, item);
      }
      MakeFolders(folders);
    } catch (const std::exception& e) {
      Error(opts_.dir, e.what());
      return kExitCannotOpen;
    }
    return kExitOk;
  }

  void ExtractOne(int32_t Index, TAbZipItem& Item) {
    written_ = OutputPath(current_);
    if (!overwrite_.WantsNew() && !host::FileExists(written_)) return;
    failed_ = kept_ = false;
    stamp_ = static_cast<uint32_t>(Item.FileDate()) << 16 | Item.FileTime();
    kit_.OpenedArchive()->ExtractByIndex(Index, current_);
    if (failed_ || kept_) return;
    written_paths_.insert(written_);
    // The extended time stamp is finer than the DOS fields and free of time zones.
    if (const auto seconds = ExtendedModTime(Item)) host::FileSetUnixTime(written_, *seconds);
    Say("extracted", current_);
  }

  void ConfirmOverwrite(std::string& Path, bool& Confirm) {
    progress_.Clear();
    // Only files that were there before count as existing: an entry of the same output name as
    // an earlier one (two entries of one name, or flattened with -j) replaces it, as the
    // archive's order says, and the user is told.
    if (written_paths_.count(Path)) {
      std::fprintf(stderr, "zipkit: %s: replaces the file of an earlier entry of that name\n",
                   Printable(current_).c_str());
      return;
    }
    switch (overwrite_.Decide(Path, stamp_)) {
      case OverwritePolicy::Answer::kReplace: break;
      case OverwritePolicy::Answer::kKeepReported:
        ReportEntry(current_, "exists, kept (-o replaces existing files, -n keeps them quietly)");
        [[fallthrough]];
      case OverwritePolicy::Answer::kKeep:
        kept_ = true;
        Confirm = false;
        return;
    }
    written_ = Path;
  }

  // Folder entries make their (possibly empty) folders, below the target only.
  void MakeFolders(const std::vector<std::string>& Names) {
    for (const std::string& name : Names) {
      const std::string rel = SafeRelativePath(EntryPath(name));
      if (rel.empty()) continue;
      try {
        MakeFolderPath(base_ + "\\" + rel);
      } catch (const std::exception& e) {
        ReportEntry(name, e.what());
      }
    }
  }

  ReadOptions opts_;
  TerminalProgress progress_;
  ReadingZipKit kit_;
  Selection selected_;
  OverwritePolicy overwrite_;
  std::string base_;
  std::set<std::string> written_paths_;  // the files this run wrote
  std::string current_;  // the name of the entry being worked on
  std::string written_;  // where it goes
  uint32_t stamp_ = 0;   // its DOS date-time
  bool failed_ = false, kept_ = false;
  int failures_ = 0;
};

}  // namespace

int RunReadCommand(int argc, char** argv) {
  ReadOptions opts;
  const std::string problem = ParseReadOptions(argc, argv, opts);
  if (!problem.empty()) return UsageError(opts.command, problem);
  try {
    return Tool(opts).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zipkit: %s\n", e.what());
    return kExitCannotOpen;
  }
}

}  // namespace zipkit::cli
