/*
 * Implements the path string helpers in the backslash convention. FolderEnd and ExtensionStart
 * find the cuts that FolderPart, NamePart and SetSpanExtension rely on; SplitPath builds on
 * FolderPart and NamePart and uses BackslashPrefixLength to find a server share's end; DropDrive
 * rebuilds a path from SplitPath's pieces. Everything is string work except ShortPathName, which
 * splits the path the same way and then asks the host for each component in turn.
 */
#include "support/paths.h"

#include <cstdio>

#include "host/host.h"
#include "support/errors.h"
#include "support/format.h"

namespace zipkit {

namespace {

// Index just past the folder part: after the last "\" or ":" (0 when there is none).
size_t FolderEnd(std::string_view path) {
  // ":" counts as a cut so "C:file" splits into "C:" and "file".
  const size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

// Index of the extension's dot, or npos when the name part has none.
size_t ExtensionStart(std::string_view path) {
  // Separators are searched too so that a dot in a folder name is not taken: in "a.b\\name" the
  // last of these characters is "\\", giving npos.
  const size_t cut = path.find_last_of(".\\:");
  return cut != std::string_view::npos && path[cut] == '.' ? cut : std::string_view::npos;
}

}  // namespace

std::string FolderPart(std::string_view Path) {
  return std::string(Path.substr(0, FolderEnd(Path)));
}

bool IsContainedPath(std::string_view Name) {
  if (Name.empty() || Name[0] == '\\' || Name[0] == '/') return false;
  // A second character ":" marks a drive, as in "C:x".
  if (Name.size() >= 2 && Name[1] == ':') return false;
  size_t start = 0;
  // The loop also runs when start equals the size, checking the empty piece after a trailing
  // separator; only a piece exactly ".." rejects, so "..." or "a..b" pass.
  while (start <= Name.size()) {
    size_t end = Name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = Name.size();
    if (Name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string NamePart(std::string_view Path) { return std::string(Path.substr(FolderEnd(Path))); }

int32_t BackslashPrefixLength(std::string_view S, int32_t N) {
  int32_t seen = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    // The index of the Nth backslash is the count of characters before it: "C:\\a\\b" with N = 2
    // gives 4.
    if (S[i] == '\\' && ++seen >= N) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(S.size());
}

PathKind ClassifyPath(std::string_view Path) {
  // A doubled backslash anywhere, not only at the start, makes the path absolute.
  if (Path.find("\\\\") != std::string_view::npos || Path.find(':') != std::string_view::npos)
    return pkAbsolute;
  if (Path.find_first_of("\\/") != std::string_view::npos) return pkRelative;
  return pkBareName;
}

std::string ResolvePath(std::string_view Base, std::string_view Name) {
  const bool rooted = (!Name.empty() && (Name[0] == '\\' || Name[0] == '/')) ||
                      (Name.size() >= 2 && Name[1] == ':');
  if (Base.empty() || rooted) return std::string(Name);
  std::string path(Base);
  // A separator is added only when Base does not already end in one or in a drive colon: "\\work"
  // and "a.txt" give "\\work\\a.txt", "C:" and "a" give "C:a".
  if (path.back() != '\\' && path.back() != ':') path += '\\';
  return path.append(Name);
}

void SplitPath(std::string_view Path, std::string& Drive, std::string& Folder, std::string& Name) {
  std::string path(Path);
  // Forward slashes are turned into backslashes first so that FolderEnd sees them as separators.
  ToBackslashes(path);
  Name = NamePart(path);
  Folder = FolderPart(path);
  Drive.clear();
  if (Folder.find("\\\\") != std::string::npos) {
    // "\\server\share\dir\": the drive is everything before the fourth backslash.
    const size_t k = static_cast<size_t>(BackslashPrefixLength(Folder, 4));
    Drive = Folder.substr(0, k);
    // The count is clipped to the folder's size so that the case with fewer than four backslashes
    // erases exactly what is there.
    Folder.erase(0, k + 1 < Folder.size() ? k + 1 : Folder.size());
  } else if (const size_t p = Folder.find(':'); p != std::string::npos) {
    Drive = Folder.substr(0, p + 1);
    Folder.erase(0, p + 1);
    // The separator right after the drive letter is dropped: "C:\\dir\\" leaves the folder
    // "dir\\".
    if (!Folder.empty() && Folder[0] == '\\') Folder.erase(0, 1);
  }
}

void SplitFolders(std::string_view Folder, std::vector<std::string>& List) {
  if (Folder.empty()) return;
  // The trailing separator is removed so that "a\\b\\" gives no empty last component.
  if (Folder.back() == '\\') Folder.remove_suffix(1);
  if (Folder.empty()) return;  // a lone "\" has no components
  size_t start = 0;
  while (true) {
    const size_t end = Folder.find('\\', start);
    // When no separator is left, npos serves as the length, taking the rest of the folder.
    List.emplace_back(Folder.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

void DropLeadingParents(std::string& Path) {
  size_t n = 0;
  while (Path.compare(n, 3, "..\\") == 0) n += 3;
  Path.erase(0, n);
}

void DropDrive(std::string& Path) {
  std::string drive, folder, name;
  SplitPath(Path, drive, folder, name);
  Path = folder + name;
}

void ToBackslashes(std::string& S) {
  for (char& c : S)
    if (c == '/') c = '\\';
}

void SetSpanExtension(std::string& Name, uint16_t Disk) {
  // Disk numbers wrap at 100 and are padded to two digits: 65535 gives "35", 1 gives "01".
  const std::string digits = Format("%.2d", {static_cast<int32_t>(Disk % 100)});
  const size_t dot = ExtensionStart(Name);
  // At most the dot and three characters are kept, so ".zipper" is looked at as ".zip".
  const std::string ext = dot == std::string::npos ? std::string() : Name.substr(dot, 4);
  // An extension shorter than two characters (none, or a lone dot) becomes "." plus the digits;
  // otherwise the dot and first letter are kept: ".zip" with disk 1 gives ".z01".
  const std::string new_ext = ext.size() < 2 ? "." + digits : ext.substr(0, 2) + digits;
  // Everything from the dot on is erased, including characters past the fourth, before the new
  // extension is appended.
  if (dot != std::string::npos) Name.erase(dot);
  Name += new_ext;
}

std::string ShortPathName(const std::string& Path) {
  std::string drive, folder, name;
  SplitPath(Path, drive, folder, name);
  std::vector<std::string> components;
  SplitFolders(folder, components);
  // Without a drive (a POSIX path) the folder's leading "\" gives an empty first component,
  // skipped below: the root.
  std::string probe = drive;
  // With no drive the result starts as "\\", the root, matching the empty first component skipped
  // in the loop.
  std::string result = drive + "\\";
  host::TFindFiles find;
  host::TSearchRec rec;
  for (const std::string& c : components) {
    if (c.empty()) continue;
    probe += "\\" + c;
    // Hidden and system attributes are included so that hidden or system folders along the path
    // are still found.
    if (!find.First(probe, host::faDirectory | host::faHidden | host::faSysFile, rec))
      throw EAbException("Path not found");
    // A component with no short name keeps its long name.
    result += (rec.ShortName.empty() ? rec.Name : rec.ShortName) + "\\";
  }
  probe += "\\" + name;
  const int32_t files = host::faReadOnly | host::faHidden | host::faSysFile | host::faArchive;
  // A path ending in a separator has no name, and a final component that is a folder is rejected
  // as well; both raise EAbFileNotFound.
  if (name.empty() || !find.First(probe, files, rec) || (rec.Attr & host::faDirectory) != 0)
    throw EAbFileNotFound();
  result += rec.ShortName.empty() ? rec.Name : rec.ShortName;
  return result;
}

}  // namespace zipkit
