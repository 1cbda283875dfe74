// What the writing commands of the zipkit tool share: their options, the zip kit set up from
// them, failure reports, the save and the exit status.
//
//   zipkit add ARCHIVE FILE...      adds files, and folders with --recurse; a name that the
//                                   archive holds already is reported and left as it is
//   zipkit replace ARCHIVE FILE...  adds files, replacing entries of the same name
//   zipkit update ARCHIVE FILE...   adds new files, compresses again the entries whose files
//                                   changed
//   zipkit freshen ARCHIVE [MASK...]  compresses again the entries whose files changed
//   zipkit delete ARCHIVE MASK...
//   zipkit rename ARCHIVE OLD NEW
//   zipkit comment ARCHIVE TEXT     ("" removes the comment)
//
// Options: --level 1|3|5|9, --store or --method deflate|bzip2|lzma|xz|zstd|store, --password PW
// with --encrypt aes256|aes192|aes128|zipcrypto (the default), --span SIZE (bytes, or with k or
// m), --threads N (compressing threads; the default is one per processor), --recurse, --paths (the
// default: names keep their folders) or --strip-paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "cli/write_commands.h"
#include "zipkit/zip_kit.h"

namespace zipkit::cli {

struct WriteOptions {
  std::string command;
  std::string archive;
  std::vector<std::string> args;  // files, masks, names or the comment
  int level = 5;
  TAbZipSupportedMethod method = smBestMethod;  // --store, --method
  TAbZipEncryption encryption = zeTraditional;  // --encrypt, with --password
  std::string password;
  int32_t span = 0;
  bool split = false;  // --split: the volumes named as other tools name them, the .zip last
  int32_t threads = 0;  // --threads; 0: as many as the system runs at once
  bool recurse = false;
  bool symlinks = false;  // links stored as links, not the files they lead to
  std::string stdin_name = "-";  // --name: the entry that "-" (standard input) becomes
  bool strip_paths = false;
  bool quiet = false, verbose = false;  // no progress; a line per entry
};

// Parses the arguments after the command; returns what is wrong with them, or "".
std::string ParseWriteOptions(int argc, char** argv, WriteOptions& Options);

// The zip kit as the writing commands use it: entries keep their Unix metadata, and links and
// the split naming of volumes are stored as the options say.
class WritingZipKit : public TAbZipKit {
 public:
  void ConfigureArchive() override;
  bool store_symlinks = false;
  bool split_naming = false;
};

class WriteSession {
 public:
  explicit WriteSession(const WriteOptions& Options);

  // Opens (or, for add and replace, creates) the archive, runs the command, saves.
  int Run();

  const WriteOptions& Options() const { return opts_; }
  WritingZipKit& Kit() { return kit_; }
  TAbZipArchive& Archive() { return *kit_.OpenedArchive(); }
  // Reports a failure of one name; the exit status becomes 1.
  void Fail(const std::string& Subject, const std::string& Message);
  // Counts what the archive reported so far (confirmations and failures), so that a command
  // can tell whether an argument touched anything.
  int Events() const { return events_; }
  // Keeps the data of an entry added from a stream (the archive's SourceStream) until the save.
  void KeepSource(std::unique_ptr<TStream> Source) { source_ = std::move(Source); }

 private:
  void Error(const std::string& Subject, const std::string& Message);
  // Gives the progress line the bytes the save will compress, entry by entry.
  void CountPendingBytes();

  WriteOptions opts_;
  TerminalProgress progress_;
  WritingZipKit kit_;
  int failures_ = 0;
  int events_ = 0;
  const TAbArchiveItem* shown_ = nullptr;  // the entry the progress line names
  std::unordered_map<const TAbArchiveItem*, uint64_t> pending_bytes_;  // of the entries to compress
  std::unique_ptr<TStream> source_;
};

// The commands, each in its own file. They make the changes; the session saves them.
void AddCommand(WriteSession& Session);
void ReplaceCommand(WriteSession& Session);
void UpdateCommand(WriteSession& Session);
void FreshenCommand(WriteSession& Session);
void DeleteCommand(WriteSession& Session);
void RenameCommand(WriteSession& Session);
void CommentCommand(WriteSession& Session);
// Adds the files, folders and masks of the arguments (add, and replace with soReplace); "-" is
// standard input.
void AddNamedFiles(WriteSession& Session);
// Adds standard input, read to its end, as the entry Name.
void AddStandardInput(WriteSession& Session, const std::string& Name);

// A path as the engine spells it, with "\" between folders.
std::string EngineName(std::string Path);

}  // namespace zipkit::cli
