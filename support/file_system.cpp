#include "support/file_system.h"

#include <algorithm>

#include "host/exceptions.h"
#include "host/host.h"
#include "host/stream.h"
#include "support/paths.h"

namespace zipkit {

namespace {

bool HasWildcard(const std::string& Name) { return Name.find_first_of("*?") != std::string::npos; }

}  // namespace

bool FolderExists(const std::string& Name) {
  if (Name.find_first_of("*?") != std::string::npos) return false;
  // The system is asked about the name up to its first zero byte, however long: paths are as
  // long as the file system allows.
  const int32_t attr = host::FileGetAttr(Name.substr(0, Name.find('\0')));
  return attr != -1 && (attr & host::faDirectory) != 0;
}

void MakeFolderPath(const std::string& Path, std::vector<std::string>* Created) {
  if (FolderExists(Path)) return;
  // One pass over the path: the end of each level is found from the one before, so a path of
  // thousands of levels costs time in proportion to its length, not to its square.
  const size_t wildcard = Path.find_first_of("*?");
  const int32_t first = Path.find("\\\\") != std::string::npos ? 5 : 2;
  size_t end = static_cast<size_t>(BackslashPrefixLength(Path, first));
  while (true) {
    const std::string level = Path.substr(0, end);
    if (!(wildcard >= end && FolderExists(level))) {
      if (!host::CreateDir(level)) {
        const int32_t code = host::LastError();
        throw EInOutError(host::SysErrorMessage(code), code);
      }
      if (Created != nullptr) Created->push_back(level);
    }
    if (end >= Path.size()) break;
    end = std::min(Path.find('\\', end + 1), Path.size());
  }
}

std::string TempFileName(const std::string& Folder, bool Create) {
  const std::string dir = FolderExists(Folder) ? Folder : host::TempDirectory();
  return host::GetTempFileName(dir, "VMS", Create);
}

std::string NewTempFile(const std::string& Folder) { return TempFileName(Folder, true); }

bool IsRemovableDrive(const std::string& Path) { return host::IsRemovableDrive(Path); }

int32_t DriveFreeBytes(const std::string& Path) { return host::DriveFreeBytes(Path); }

void CollectFiles(const std::string& Mask, int32_t Attributes, std::vector<std::string>& List,
                  bool Recurse, const std::string& BaseFolder, std::vector<std::string>* Skipped) {
  const std::string name = NamePart(Mask);
  // Folders still to visit, the next one last: a list instead of recursion, so that a tree as
  // deep as the system allows takes no more stack than a flat one.
  std::vector<std::string> pending{FolderPart(Mask)};
  bool named = !HasWildcard(Mask);
  host::TFindFiles find;
  host::TSearchRec rec;
  std::vector<std::string> subfolders;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    for (bool ok = find.First(ResolvePath(BaseFolder, folder + name), Attributes, rec); ok;
         ok = find.Next(rec)) {
      if ((rec.Attr & host::faStream) != 0 && !named) {
        if (Skipped) Skipped->push_back(folder + rec.Name);
        continue;
      }
      List.push_back(folder + rec.Name);
    }
    named = false;
    if (!Recurse) break;
    std::string dirs = folder;
    if (!dirs.empty() && dirs.back() != '\\') dirs += '\\';
    subfolders.clear();
    for (bool ok = find.First(ResolvePath(BaseFolder, dirs + "*.*"), host::faDirectory, rec); ok;
         ok = find.Next(rec)) {
      // Linked folders are not entered: a link to a parent would never end.
      if ((rec.Attr & host::faDirectory) == 0 || (rec.Attr & host::faSymLink) != 0) continue;
      if (rec.Name == "." || rec.Name == "..") continue;
      subfolders.push_back(folder + rec.Name + "\\");
    }
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
}

void TruncateFileAt(TFileStream& Stream, int64_t Position) {
  try {
    Stream.SetSize(Position);
  } catch (const Exception&) {
    // The outcome is not wanted: a file that cannot be cut keeps its length.
  }
}

int32_t WriteDiskLabel(const std::string& Label, char Drive) {
  const std::string root = std::string(1, Drive) + ":\\";
  return host::SetVolumeLabel(root, Label.substr(0, 11));
}

}  // namespace zipkit
