/*
 * Base archive engine. It owns a file stream and the item list, and it tracks a state (closed,
 * ready, busy) plus Modified and AutoSave flags. Each operation runs inside a TWorkScope frame and
 * reports through optional callbacks for progress, confirmation, failure, load and save. Changes
 * do not write anything: they mark an item with a pending action and set Modified, and Commit,
 * alone or through AutoSave, writes them with WriteArchive. Reading the directory goes through
 * ReadCatalog. Item failures pass through ReportItemFailure, and the message is held only while
 * the failure callback runs.
 */
#include "archive/archive.h"

#include <exception>
#include <vector>

#include "host/exceptions.h"
#include "host/host.h"
#include "support/file_system.h"
#include "support/numeric.h"
#include "support/pad_lock.h"
#include "support/paths.h"

namespace zipkit {

namespace {

constexpr int32_t kLogWordBase = 310;  // message ids 310..316: " added " .. " logging "
// Process types are also passed in as log kinds, so WriteLogLine accepts kinds 0 to 6, which are
// message ids 310 to 316.
constexpr int32_t kLogKindLogging = 6;
constexpr int32_t kDuplicateNameCode = 7;  // "Cannot insert file - duplicates stored name"
constexpr int32_t kUnsafeNameCode = 37;    // "Cannot rename - the new name is empty or ..."

}  // namespace

// ---- Life ----

TAbArchive::TAbArchive(const std::string& FileName, uint16_t Mode) {
  // The state stays stClosed until construction has finished, then becomes stReady at the end.
  State = stClosed;
  Stream = std::make_unique<TFileStream>(FileName, Mode);
  // When OwnsStream is false, the destructor releases the stream instead of freeing it.
  OwnsStream = true;
  ArchiveName = FileName;
  // Progress on the current item is forwarded to whatever item CurrentItem points to when the
  // report is made.
  CurrentItemProgress = [this](uint8_t Progress, bool& Abort) {
    ReportCurrentItemProgress(Progress, Abort);
  };
  Spanned = false;
  OpenMode = Mode;
  // The base directory defaults to the folder of the running module.
  SetBaseDirectory(FolderPart(host::ModuleFileName()));
  Modified = false;
  AutoSave = false;
  Guard = std::make_unique<TAbPadLock>();
  StoreOptions = {};
  ExtractOptions = {};
  State = stReady;
}

TAbArchive::~TAbArchive() {
  // Empty the list first, so that freeing an item need not take it out of its chain.
  std::vector<TAbArchiveItem*> items;
  items.reserve(static_cast<size_t>(Items.ItemCount()));
  for (int32_t i = 0; i < Items.ItemCount(); ++i) items.push_back(Items.ItemAt(i));
  Items.Reset();
  // Items are freed in reverse list order after the list has been reset.
  for (auto it = items.rbegin(); it != items.rend(); ++it) delete *it;
  Guard.reset();
  // The release keeps the following reset from deleting a stream this archive does not own.
  if (!OwnsStream) static_cast<void>(Stream.release());
  Stream.reset();
  LogStream.reset();
}

// ---- Settings ----

void TAbArchive::SetBaseDirectory(const std::string& Value) {
  std::string v = Value;
  // A single trailing backslash is trimmed unless it follows a drive colon: "C:\data\" becomes
  // "C:\data", while "C:\" and "\" stay as they are.
  if (v.size() > 1 && v.back() == '\\' && v[v.size() - 2] != ':') v.pop_back();
  // An empty value is accepted without a check.
  if (!v.empty() && !FolderExists(v)) throw EAbNoSuchDirectory();
  FBaseDirectory = v;
}

void TAbArchive::SetLogging(bool Value) {
  FLogging = Value;
  LogStream.reset();
  // With no LogFile, the flag is set but no stream exists, so WriteLogLine writes nothing.
  if (!Value || LogFile.empty()) return;
  try {
    // fmCreate starts the log fresh; the first line records the archive's name with the logging
    // kind.
    LogStream = std::make_unique<TFileStream>(LogFile, fmCreate);
    WriteLogLine(ArchiveName, kLogKindLogging);
  } catch (const Exception&) {
    // Any engine Exception raised while opening or writing the log is reported as EAbBadStream.
    throw EAbBadStream();
  }
}

void TAbArchive::WriteLogLine(const std::string& Name, int32_t Kind) {
  // Kinds outside 0 to 6 are ignored, as are all calls when logging is off.
  if (!LogStream || Kind < 0 || Kind > kLogKindLogging) return;
  // Each line has the form name, message word, local time, CRLF.
  const std::string line =
      Name + EngineText(kLogWordBase + Kind) + host::LocalDateTimeText() + "\r\n";
  LogStream->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
}

// ---- The frame ----

void TAbArchive::RequireOpen() const {
  if (State == stClosed) throw EAbNoArchive();
}

void TAbArchive::BeginWork() {
  Guard->SetHeld(true);
  State = stBusy;
}

void TAbArchive::EndWork() {
  // Only stBusy is returned to stReady; a state set during the work, such as stClosed, is left
  // alone.
  if (State == stBusy) State = stReady;
  Guard->SetHeld(false);
}

void TAbArchive::CommitBeforeItem(TAbArchiveItem* Item) {
  // Pending changes are written before any work on an item that has them, so the work sees the
  // archive as written.
  if (Item->PendingAction != iaUnchanged) Commit();
}

// ---- Reports ----

void TAbArchive::ReportItemFailure(TAbArchiveItem* Item, TAbProcessType ProcessType,
                                   TAbErrorClass ErrorClass, int32_t ErrorCode,
                                   const std::string& Message) {
  // With no message, the text comes from the error class and code. It is cleared after the
  // callback, so FailureMessage is meaningful only inside OnProcessItemFailure.
  FFailureMessage = Message.empty() ? ErrorClassText(ErrorClass, ErrorCode) : Message;
  if (OnProcessItemFailure) OnProcessItemFailure(this, Item, ProcessType, ErrorClass, ErrorCode);
  FFailureMessage.clear();
}

void TAbArchive::ReportFailure(TAbArchiveItem* Item, TAbProcessType ProcessType,
                               const std::exception& E) {
  TAbErrorClass error_class = ecUnclassified;
  int32_t error_code = 0;
  ClassifyException(E, error_class, error_code);
  ReportItemFailure(Item, ProcessType, error_class, error_code, E.what());
}

void TAbArchive::ReportArchiveProgress(uint8_t Progress, bool& Abort) {
  // Abort is reset first, so when no handler is set the caller sees false.
  Abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, Progress, Abort);
}

void TAbArchive::ReportItemProgress(TAbArchiveItem* Item, uint8_t Progress, bool& Abort) {
  Abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, Item, Progress, Abort);
}

void TAbArchive::ConfirmItem(TAbArchiveItem* Item, TAbProcessType ProcessType, bool& Confirm) {
  Confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, Item, ProcessType, Confirm);
  // A line is logged only for a confirmed item and only when logging is on; the process type
  // serves as the log kind.
  if (Confirm && FLogging) WriteLogLine(Item->StoredName(), ProcessType);
}

void TAbArchive::ConfirmSaving(bool& Confirm) {
  Confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, Confirm);
}

void TAbArchive::ReportLoaded() {
  if (OnLoad) OnLoad(this);
}

void TAbArchive::ReportItemPercent(int64_t Done, int64_t Whole, uint8_t& Last) {
  const uint8_t percent = PercentOf(Done, Whole);
  // A report goes out only when the percent changes: 1000 of 10000 reports 10 once, and later
  // calls at 10 are skipped. Last is the caller's memory of the previous value.
  if (!CurrentItemProgress || percent == Last) return;
  Last = percent;
  bool abort = false;
  CurrentItemProgress(percent, abort);
  if (abort) throw EAbUserAbort();
}

void TAbArchive::ReportCurrentItemProgress(uint8_t Progress, bool& Abort) {
  Abort = false;
  ReportItemProgress(CurrentItem, Progress, Abort);
}

void TAbArchive::ReportSaved() {
  if (OnSave) OnSave(this);
}

// ---- Loading and saving ----

void TAbArchive::LoadCatalog() {
  TWorkScope frame(*this);
  try {
    ReadCatalog();
  } catch (...) {
    // OnLoad runs whether the read succeeds or throws; the state becomes stReady only on success.
    ReportLoaded();
    throw;
  }
  State = stReady;
  ReportLoaded();
}

void TAbArchive::Commit() {
  if (State == stClosed) return;
  // An unmodified archive with items is skipped, but an empty one is still written.
  if (!Modified && ItemCount() > 0) return;
  TWorkScope frame(*this);
  bool confirm = true;
  ConfirmSaving(confirm);
  // A declined save leaves Modified set, so the changes stay pending.
  if (!confirm) return;
  WriteArchive();
  Modified = false;
  ReportSaved();
}

// ---- Extraction ----

void TAbArchive::ExtractMatching(const std::string& Mask) { ExtractMatchingExcept(Mask, ""); }

void TAbArchive::ExtractMatchingExcept(const std::string& Mask, const std::string& ExcludeMask) {
  // BaseDirectory is already ANSI text: it is checked again, not converted again.
  SetBaseDirectory(FBaseDirectory);
  RequireOpen();
  if (ItemCount() == 0) return;
  const int32_t n = ItemCount();
  // Matches are decided first so that the whole run can be planned ahead before any item is
  // extracted.
  std::vector<bool> matches(static_cast<size_t>(n));
  std::vector<int32_t> plan;
  for (int32_t i = 0; i < n; ++i) {
    const TAbArchiveItem* item = Items.ItemAt(i);
    matches[static_cast<size_t>(i)] = item->MatchesMask(Mask) && !item->MatchesMask(ExcludeMask);
    if (matches[static_cast<size_t>(i)]) plan.push_back(i);
  }
  PlanExtraction(plan, true);
  bool abort = false;
  for (int32_t i = 0; i < n; ++i) {
    if (matches[static_cast<size_t>(i)]) ExtractByIndex(i, "");
    // Progress counts every item visited, not only those matched: with 4 items, 50 is reported
    // after the second.
    ReportArchiveProgress(PercentOf(i + 1, ItemCount()), abort);
    if (abort) {
      PlanExtraction({}, true);  // the work done ahead goes with the plan
      throw EAbUserAbort();
    }
  }
  ReportArchiveProgress(100, abort);
}

void TAbArchive::ExtractByIndex(int32_t Index, const std::string& NewName) {
  RequireOpen();
  CommitBeforeItem(Items.ItemAt(Index));
  // A commit may have dropped items; take the item at Index afresh.
  TAbArchiveItem* item = Items.ItemAt(Index);
  TWorkScope frame(*this);
  bool confirm = true;
  ConfirmItem(item, prExtract, confirm);
  if (!confirm) return;
  // An empty NewName extracts under the item's stored name.
  const std::string name = NewName.empty() ? item->StoredName() : NewName;
  // CurrentItem is set before unpacking so that progress reports name this item.
  CurrentItem = item;
  RunForItem(item, prExtract, [&] { UnpackItemAt(Index, name); });
}

// ---- Changes ----

std::string TAbArchive::NormalizeName(const std::string& Name) {
  std::string name = Name;
  // In DOSMode the name is first resolved against the base directory and made short.
  if (DOSMode) name = ShortPathName(ResolvePath(FBaseDirectory, name));
  if (StoreOptions.Contains(soStripDrive)) DropDrive(name);
  // One leading backslash left after the drive is dropped is removed, so the stored name is
  // relative.
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);
  if (StoreOptions.Contains(soStripPath)) name = NamePart(name);
  if (StoreOptions.Contains(soRemoveDots)) DropLeadingParents(name);
  return name;
}

void TAbArchive::AddItem(std::unique_ptr<TAbArchiveItem> Item) {
  RequireOpen();
  // In each of the three cases below, the new item is not appended, and it is freed when Item goes
  // out of scope on return.
  if (Items.HasLiveName(Item->StoredName())) {
    if (StoreOptions.Contains(soFreshen)) {
      FreshenByItem(Item.get());
    } else if (StoreOptions.Contains(soReplace)) {
      ReplaceByItem(Item.get());
    } else {
      ReportItemFailure(Item.get(), prAdd, ecArchiveFault, kDuplicateNameCode);
    }
    return;
  }
  // A declined item is freed when Item goes out of scope.
  if (!Confirmed(Item.get(), prAdd)) return;
  TWorkScope frame(*this);
  Items.Append(Item.get());
  MarkChanged(Item.release(), iaAdd);  // the archive owns it now
}

void TAbArchive::MoveItem(TAbArchiveItem* Item, const std::string& NewName) {
  RequireOpen();
  const std::string name = NormalizeName(NewName);
  // An empty name strands the entry; one that climbs out of the folders would be written
  // outside the target by any extractor that takes names as they are.
  if (!IsContainedPath(NewName) || name.empty() || name == "/") {
    // The failure is reported and nothing is renamed.
    ReportItemFailure(Item, prMove, ecArchiveFault, kUnsafeNameCode);
    return;
  }
  if (Items.HasLiveName(name)) {
    ReportItemFailure(Item, prMove, ecArchiveFault, kDuplicateNameCode);
    return;
  }
  // An item marked for deletion is dropped by the commit below: nothing is left to rename.
  if (Item->PendingAction == iaDelete) {
    Commit();
    return;
  }
  CommitBeforeItem(Item);
  TWorkScope frame(*this);
  // The item keeps its old name if the rename is declined.
  if (!Confirmed(Item, prMove)) return;
  StoreNewName(Item, name);
  MarkChanged(Item, iaMove);
}

int32_t TAbArchive::IndexOfItemName(const TAbArchiveItem* Item) const {
  return Items.IndexOfName(Item->StoredName());
}

void TAbArchive::FreshenByItem(TAbArchiveItem* Item) {
  RequireOpen();
  const int32_t i = IndexOfItemName(Item);
  // -1 means no item has that name; nothing happens.
  if (i != -1) FreshenByIndex(i);
}

void TAbArchive::ReplaceByItem(TAbArchiveItem* Item) {
  RequireOpen();
  const int32_t i = IndexOfItemName(Item);
  if (i != -1) ReplaceByIndex(i);
}

void TAbArchive::FreshenByIndex(int32_t Index) { ChangeFromFile(Index, prFreshen); }

void TAbArchive::ReplaceByIndex(int32_t Index) { ChangeFromFile(Index, prReplace); }

bool TAbArchive::Confirmed(TAbArchiveItem* Item, TAbProcessType ProcessType) {
  bool confirm = true;
  ConfirmItem(Item, ProcessType, confirm);
  return confirm;
}

void TAbArchive::MarkChanged(TAbArchiveItem* Item, TAbItemAction Action) {
  Item->PendingAction = Action;
  Modified = true;
  // With AutoSave, every single change is written at once.
  if (AutoSave) Commit();
}

bool TAbArchive::DiskFileChanged(TAbArchiveItem* Item) {
  const std::string path = ResolvePath(FBaseDirectory, Item->DiskName);
  int64_t stamp = -1;
  {
    // Opening the file first makes a missing or unreadable file throw before its age is read.
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    stamp = host::FileAge(path);
  }
  // The stamp holds the DOS date in its high 16 bits and the DOS time in its low 16 bits.
  const uint16_t date = static_cast<uint16_t>(static_cast<uint64_t>(stamp) >> 16);
  const uint16_t time = static_cast<uint16_t>(stamp & 0xFFFF);
  // The file counts as changed when its age cannot be read (stamp < 0) or when either half differs
  // from the item's.
  return !(stamp >= 0 && date == Item->FileDate() && time == Item->FileTime());
}

void TAbArchive::ResolveDiskName(TAbArchiveItem* Item) {
  const std::string stored = Item->StoredName();
  // With soRecurse, a bare name is searched for below the base directory and the first match found
  // is used; when nothing matches, DiskName is left empty.
  if (StoreOptions.Contains(soRecurse) && ClassifyPath(stored) == pkBareName) {
    std::vector<std::string> files;
    CollectFiles(stored, 0x2F, files, true, FBaseDirectory);
    std::string name;
    if (!files.empty()) {
      name = files.front();
      ToBackslashes(name);
      if (!FBaseDirectory.empty()) name = FBaseDirectory + "\\" + name;
    }
    Item->DiskName = name;
    return;
  }
  // Otherwise the stored name is joined to the base directory: base "C:\src" and stored "b.txt"
  // give "C:\src\b.txt", and an empty base leaves the stored name alone.
  std::string name = FBaseDirectory.empty() ? stored : FBaseDirectory + "\\" + stored;
  ToBackslashes(name);
  Item->DiskName = name;
}

}  // namespace zipkit
