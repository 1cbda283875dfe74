// Changes of many entries at once: adding the files a mask finds, deleting, freshening and
// replacing the entries a mask selects. Each one goes through the single-entry operations, so
// confirmation, logging, failure reports and AutoSave work as they do for one entry.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "host/exceptions.h"
#include "host/host.h"
#include "support/file_system.h"
#include "support/names.h"
#include "support/pad_lock.h"
#include "support/paths.h"

namespace zipkit {

namespace {

constexpr int32_t kStreamSkippedCode = 36;  // "Special file skipped - name it on its own..."

bool SamePath(const std::string& A, const std::string& B) {
#ifdef _WIN32
  return TAbArchiveList::SameName(A, B);
#else
  return A == B;
#endif
}

bool Selected(const TAbArchiveItem& Item, const std::string& Mask, const std::string& Exclude) {
  return Item.PendingAction != iaDelete && Item.MatchesMask(Mask) &&
         !(!Exclude.empty() && Item.MatchesMask(Exclude));
}

}  // namespace

void TAbArchive::AddFiles(const std::string& FileMask, int32_t SearchAttr) {
  AddFilesEx(FileMask, "", SearchAttr);
}

void TAbArchive::AddFilesEx(const std::string& FileMask, const std::string& ExclusionMask,
                            int32_t SearchAttr) {
  RequireOpen();
  const std::string self = host::ExpandFileName(ArchiveName);
  const bool folders = (SearchAttr & host::faDirectory) != 0 && !StoreOptions.Contains(soStripPath);
  // Relative names are looked for below BaseDirectory; the current folder is never changed.
  std::vector<std::unique_ptr<TAbArchiveItem>> made;
  std::vector<std::unique_ptr<TAbArchiveItem>> skipped;
  std::vector<std::string> names;
  std::vector<std::string> streams;
  CollectFiles(FileMask, SearchAttr, names, StoreOptions.Contains(soRecurse), FBaseDirectory,
               &streams);
  // A FIFO or a device met on the way would block or never end: it is read only when named.
  for (const std::string& name : streams) skipped.push_back(MakeItem(name));
  for (std::string& name : names) {
    const std::string file_part = NamePart(name);
    if (file_part == "." || file_part == "..") continue;
    if (!ExclusionMask.empty() && NameMatchesMask(name, ExclusionMask)) continue;
    const std::string path = ResolvePath(FBaseDirectory, name);
    if (SamePath(host::ExpandFileName(path), self)) continue;
    const int32_t attr = host::FileGetAttr(path);
    const bool link = StoreSymlinks && host::IsSymbolicLink(path);
    if (attr != -1 && (attr & host::faDirectory) != 0 && !link) {
      if (!folders) continue;
      name += '\\';  // a folder entry: its stored name ends with "/"
    }
    made.push_back(MakeItem(name));
  }
  for (auto& item : skipped)
    ReportItemFailure(item.get(), prAdd, ecArchiveFault, kStreamSkippedCode);
  for (auto& item : made) {
    // A file whose stored name the archive holds freshens or replaces that entry from itself:
    // with soStripPath or soRecurse its stored name alone would lead elsewhere.
    const bool freshen = StoreOptions.Contains(soFreshen);
    if ((freshen || StoreOptions.Contains(soReplace)) && Items.HasLiveName(item->StoredName())) {
      ChangeFromFile(Items.IndexOfName(item->StoredName()), freshen ? prFreshen : prReplace,
                     item->DiskName);
      continue;
    }
    AddItem(std::move(item));
  }
}

void TAbArchive::ChangeFromFile(int32_t Index, TAbProcessType ProcessType,
                                const std::optional<std::string>& DiskName) {
  RequireOpen();
  CommitBeforeItem(Items.ItemAt(Index));
  TAbArchiveItem* item = Items.ItemAt(Index);
  TWorkScope busy(*this);
  if (DiskName)
    item->DiskName = *DiskName;
  else
    ResolveDiskName(item);
  if (ProcessType == prFreshen) {
    bool changed = false;
    RunForItem(item, prFreshen, [&] { changed = DiskFileChanged(item); });
    if (!changed) return;
  }
  if (!Confirmed(item, ProcessType)) return;
  MarkChanged(item, ProcessType == prFreshen ? iaFreshen : iaReplace);
}

void TAbArchive::DeleteAt(int32_t Index) {
  RequireOpen();
  TAbArchiveItem* item = Items.ItemAt(Index);
  TWorkScope busy(*this);
  if (Confirmed(item, prDelete)) MarkChanged(item, iaDelete);
}

void TAbArchive::DeleteItem(TAbArchiveItem* Item) {
  RequireOpen();
  const int32_t i = Items.IndexOf(Item);
  if (i != -1) DeleteAt(i);
}

void TAbArchive::DeleteFiles(const std::string& FileMask) { DeleteFilesEx(FileMask, ""); }

void TAbArchive::DeleteFilesEx(const std::string& FileMask, const std::string& ExclusionMask) {
  RequireOpen();
  // From the end: a commit (AutoSave) drops deleted items, which moves only later ones.
  for (int32_t i = ItemCount() - 1; i >= 0; --i) {
    if (i >= ItemCount()) continue;
    if (Selected(*Items.ItemAt(i), FileMask, ExclusionMask)) DeleteAt(i);
  }
}

void TAbArchive::FreshenFiles(const std::string& FileMask) { FreshenFilesEx(FileMask, ""); }

void TAbArchive::FreshenFilesEx(const std::string& FileMask, const std::string& ExclusionMask) {
  RequireOpen();
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (Selected(*Items.ItemAt(i), FileMask, ExclusionMask)) FreshenByIndex(i);
}

void TAbArchive::ReplaceFiles(const std::string& FileMask) { ReplaceFilesEx(FileMask, ""); }

void TAbArchive::ReplaceFilesEx(const std::string& FileMask, const std::string& ExclusionMask) {
  RequireOpen();
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (Selected(*Items.ItemAt(i), FileMask, ExclusionMask)) ReplaceByIndex(i);
}

}  // namespace zipkit
