// The reading commands of the zipkit tool: list, test and extract ZIP archives with the
// library's Reader. Archives are opened read-only and never written.
//
// Exit status: 0 all is well, 1 some entries failed (or a name selected nothing, or an existing
// file was kept without a terminal to ask), 2 the archive cannot be opened or the usage is
// wrong. Never waits for input without a terminal.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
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
#include "cli/thread_count.h"
#include "cli/usage.h"
#include "api/reader_access.h"
#include "host/host.h"
#include "support/errors.h"
#include "support/file_system.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "zip/zip_unix_fields.h"
#include "zipkit/error.h"
#include "zipkit/reader.h"

namespace zipkit::cli {

namespace {

// An entry name with "\" between folders, as paths inside the engine are written.
std::string EntryPath(std::string Name) {
  ToBackslashes(Name);
  return Name;
}

// The message of a failure the library threw: the entry's own when it names one.
std::string MessageOf(const std::exception& Failure) {
  if (const auto* error = dynamic_cast<const Error*>(&Failure))
    if (!error->failures().empty()) return error->failures().front().message;
  return Failure.what();
}

bool IsTerminal(int Fd) { return isatty(Fd) != 0; }

class Tool {
 public:
  explicit Tool(const ReadOptions& Opts)
      : opts_(Opts),
        progress_(stderr, !Opts.quiet && IsTerminal(STDERR_FILENO)),
        selected_(Opts.names, Opts.excludes),
        overwrite_(Opts.overwrite,
                   IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO) ? stderr : nullptr,
                   stdin) {}

  int Run() {
    try {
      reader_.emplace(opts_.archive, opts_.password);
    } catch (const std::exception& e) {
      Error(opts_.archive, MessageOf(e));
      return kExitCannotOpen;
    }
    int status = kExitOk;
    if (opts_.command == "list") {
      // Listed from the directory as read: no item of the archive is made.
      ListEntries(*reader_, opts_, selected_);
    } else {
      Listen(api::ReaderAccess::Archive(*reader_));
      // Flattened, a link's text would no longer lead where it did: it is kept as a file then.
      reader_->set_restore_links(!opts_.junk_paths);
      status = opts_.command == "test" ? Test() : opts_.to_stdout ? ExtractToStdout() : Extract();
    }
    if (status == kExitCannotOpen) return status;
    for (const std::string& name : selected_.Unmatched()) ReportEntry(name, "name not matched");
    return failures_ ? kExitSomeFailed : kExitOk;
  }

 private:
  // What extraction asks and tells: the meters follow the entry, an existing file is replaced
  // as the options say, and without --password an encrypted entry asks on a terminal (the
  // answer serves the entries after it too; without a terminal the entry fails at once).
  void Listen(TAbZipArchive& Archive) {
    Archive.OnArchiveItemProgress = [this](TObject*, TAbArchiveItem*, uint8_t Progress, bool&) {
      progress_.ItemMeter().ShowPercent(Progress);
    };
    Archive.OnConfirmOverwrite = [this](std::string& Path, bool& Confirm) {
      ConfirmOverwrite(Path, Confirm);
    };
    Archive.OnNeedPassword = [this](TObject*, std::string& Password) {
      progress_.Clear();
      if (opts_.password.empty() &&
          AskPassword("password for " + Printable(current_) + ": ", Password))
        reader_->set_password(Password);
    };
  }

  void Error(const std::string& Subject, const std::string& Message) {
    progress_.Clear();
    std::fprintf(stderr, "zipkit: %s: %s\n", Printable(Subject).c_str(),
                 Printable(Message).c_str());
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
    const std::vector<Entry>& entries = reader_->entries();
    const std::size_t n = entries.size();
    uint64_t total = 0;
    for (const Entry& entry : entries)
      if (selected_.Selects(entry.name)) total += entry.size;
    progress_.SetTotalBytes(total);
    for (std::size_t i = 0; i < n; ++i) {
      current_ = entries[i].name;
      if (!selected_.Selects(current_)) continue;
      progress_.StartEntry(current_, entries[i].size);
      progress_.ItemMeter().ResetMeter();
      Do(i);
      progress_.ArchiveMeter().ShowPercent(
          PercentOf(static_cast<int64_t>(i + 1), static_cast<int64_t>(n)));
    }
    progress_.Clear();
  }

  // The selected entries that are files, for the workers to decode ahead.
  void PlanSelectedFiles(bool Extracting) {
    const std::vector<Entry>& entries = reader_->entries();
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (selected_.Selects(entries[i].name) && !IsFolderName(entries[i].name)) files.push_back(i);
    reader_->set_threads(static_cast<unsigned>(ThreadsToUse(opts_.threads)));
    reader_->plan(files, Extracting);
  }

  int Test() {
    int tested = 0;
    PlanSelectedFiles(false);
    ForEachSelected([&](std::size_t i) {
      if (IsFolderName(current_)) return;
      ++tested;
      try {
        reader_->test(i);
        Say("OK", current_);
      } catch (const std::exception& e) {
        ReportEntry(current_, MessageOf(e));
      }
    });
    if (!opts_.quiet) std::printf("%d entries tested, %d failed\n", tested, failures_);
    return kExitOk;
  }

  // The entries' bytes one after another on standard output, nothing else.
  int ExtractToStdout() {
    PlanSelectedFiles(true);
    ForEachSelected([&](std::size_t i) {
      if (IsFolderName(current_)) return;
      try {
        reader_->read(i, std::cout);
        Say("written", current_);
      } catch (const std::exception& e) {
        ReportEntry(current_, MessageOf(e));
      }
    });
    if (std::fflush(stdout) != 0) {
      Error("standard output", "Stream write error");
      return kExitCannotOpen;
    }
    return kExitOk;
  }

  int Extract() {
    base_ = host::ExpandFileName(host::EnginePathOf(opts_.dir));
    while (base_.size() > 1 && base_.back() == '\\') base_.pop_back();
    std::vector<std::size_t> folders;
    std::vector<std::size_t> links;  // made after every file, so that none is written through one
    try {
      MakeFolderPath(base_);
      PlanSelectedFiles(true);
      ForEachSelected([&](std::size_t i) {
        if (IsFolderName(current_)) {
          if (!opts_.junk_paths) folders.push_back(i);
          return;
        }
        if (NamePart(EntryPath(current_)).empty()) {
          ReportEntry(current_.empty() ? "entry " + std::to_string(i + 1) : current_,
                      "The entry has no file name");
          return;
        }
        if (IsSymbolicLinkEntry(
                *api::ReaderAccess::Archive(*reader_).ZipItem(static_cast<int32_t>(i))))
          links.push_back(i);
        else
          ExtractOne(i);
      });
    } catch (const std::exception& e) {
      Error(opts_.dir, e.what());
      return kExitCannotOpen;
    }
    // Then the links, and folder entries make their (possibly empty) folders, below the target
    // only.
    for (const std::size_t i : links) {
      current_ = reader_->entries()[i].name;
      ExtractOne(i);
    }
    for (const std::size_t i : folders) {
      current_ = reader_->entries()[i].name;
      ExtractOne(i);
    }
    return kExitOk;
  }

  void ExtractOne(std::size_t Index) {
    const bool keep_paths = !opts_.junk_paths, folder = IsFolderName(current_);
    const TAbZipItem& item =
        *api::ReaderAccess::Archive(*reader_).ZipItem(static_cast<int32_t>(Index));
    written_ = api::ReaderAccess::TargetPath(*reader_, Index, base_, keep_paths);
    if (!folder && !overwrite_.WantsNew() && !host::FileExists(written_)) return;
    kept_ = false;
    stamp_ = static_cast<uint32_t>(item.FileDate()) << 16 | item.FileTime();
    try {
      reader_->extract(Index, base_, keep_paths);
    } catch (const std::exception& e) {
      ReportEntry(current_, MessageOf(e));
      return;
    }
    if (kept_ || folder) return;
    written_paths_.insert(written_);
    // The extended time stamp is finer than the DOS fields and free of time zones.
    if (const auto seconds = ExtendedModTime(item)) host::FileSetUnixTime(written_, *seconds);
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

  ReadOptions opts_;
  TerminalProgress progress_;
  std::optional<Reader> reader_;
  Selection selected_;
  OverwritePolicy overwrite_;
  std::string base_;
  std::set<std::string> written_paths_;  // the files this run wrote
  std::string current_;  // the name of the entry being worked on
  std::string written_;  // where it goes
  uint32_t stamp_ = 0;   // its DOS date-time
  bool kept_ = false;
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
