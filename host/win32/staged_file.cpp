// Extracted files on Windows: names looked at without following reparse points, a staged file
// created with CREATE_NEW beside its target, stamped through its handle and moved into place with
// MoveFileEx (MOVEFILE_REPLACE_EXISTING replaces a link standing at the target, not what it
// points to).
#include <windows.h>

#include <atomic>
#include <string>

#include "host/exceptions.h"
#include "host/host.h"
#include "host/stream.h"
#include "host/win32/long_path.h"

namespace zipkit::host {

namespace {

// The stream's handle value taken as the Win32 HANDLE for the calls below.
HANDLE H(TFileStream& File) { return reinterpret_cast<HANDLE>(File.Handle()); }

// INVALID_FILE_ATTRIBUTES when nothing answers to the name or it cannot be queried; the callers
// below treat both alike.
DWORD AttributesOf(const std::string& Name) { return GetFileAttributesW(WidePath(Name).c_str()); }

// Everything through the last backslash or colon: "C:\out\a.txt" gives "C:\out\", "C:a.txt" gives
// "C:", and "a.txt" gives an empty string, leaving the staged name relative like its target.
std::string FolderOf(const std::string& Target) {
  const size_t cut = Target.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : Target.substr(0, cut + 1);
}

// DOS attributes a file can carry (no folder or volume bits).
constexpr DWORD kFileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

}  // namespace

// A folder or a link standing at the name counts as taken.
bool NameTaken(const std::string& Name) { return AttributesOf(Name) != INVALID_FILE_ATTRIBUTES; }

// A folder that is also a reparse point, such as a junction, gives false.
bool IsRealFolder(const std::string& Name) {
  const DWORD attr = AttributesOf(Name);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Only an existing plain file with the read-only bit gives false. READONLY|ARCHIVE gives false,
// READONLY|REPARSE_POINT gives true, and a missing name gives true.
bool FileReplaceable(const std::string& Name) {
  const DWORD attr = AttributesOf(Name);
  return attr == INVALID_FILE_ATTRIBUTES ||
         (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
         (attr & FILE_ATTRIBUTE_READONLY) == 0;
}

// Identity is the volume serial number together with the file index, so two names of one file
// compare equal; a failed open or query gives false.
bool SameFile(TFileStream& File, const std::string& Name) {
  BY_HANDLE_FILE_INFORMATION open_info, named_info;
  if (!GetFileInformationByHandle(H(File), &open_info)) return false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so a link pointing at File is not taken for
  // it. BACKUP_SEMANTICS lets a folder open.
  HANDLE named = CreateFileW(WidePath(Name).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool got = GetFileInformationByHandle(named, &named_info) != 0;
  CloseHandle(named);
  return got && open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
         open_info.nFileIndexHigh == named_info.nFileIndexHigh &&
         open_info.nFileIndexLow == named_info.nFileIndexLow;
}

// Returns 0 without touching the file.
int32_t FileSetUnixMode(TFileStream&, uint32_t) { return 0; }

// Only the four DOS bits of Attr pass. A FileAttributes of 0 would leave the attributes unchanged,
// so when none remain FILE_ATTRIBUTE_NORMAL is sent and clears them: a folder bit alone, 0x10,
// gives NORMAL. Returns 0 or LastError().
int32_t FileSetAttr(TFileStream& File, int32_t Attr) {
  FILE_BASIC_INFO info{};  // zero times: left as they are
  const DWORD attr = static_cast<DWORD>(Attr) & kFileAttributes;
  info.FileAttributes = attr != 0 ? attr : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(H(File), FileBasicInfo, &info, sizeof info) ? 0 : LastError();
}

// Links of entries are written as files holding the link's text on Windows.
bool IsSymbolicLink(const std::string& Name) {
  // Any reparse point counts, a junction as well as a symbolic link.
  const DWORD attr = AttributesOf(Name);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
// No link text is read here, and LinkStatus reports false.
std::string ReadSymbolicLink(const std::string&) { return ""; }
bool LinkStatus(const std::string&, TLinkStatus&) { return false; }
bool PlaceSymbolicLink(const std::string&, const std::string&) {
  // Set so that the caller reads ERROR_NOT_SUPPORTED from GetLastError.
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

// The staged name sits in the target's folder, so that Commit's MoveFileEx stays on one volume.
// The process id separates processes, and the static atomic counter separates threads and earlier
// stagings.
TStagedFile::TStagedFile(const std::string& Target) : target_(Target) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(Target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + ".zipkit-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".part";
    // CREATE_NEW fails on any existing name, a link included, and share mode 0 keeps others from
    // opening the file while the handle is open.
    HANDLE h = CreateFileW(WidePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      staged_ = name;
      stream_ = TFileStream::Adopt(name, reinterpret_cast<intptr_t>(h));
      return;
    }
    // Only a name clash tries the next counter value, up to 100 tries; any other error, such as a
    // missing folder, ends the tries at once.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  // The message names the target, not the staged name.
  throw EFCreateError("Cannot create file " + Target);
}

// Deletes a staged file that was never committed; after a successful Commit staged_ is empty and
// nothing is deleted.
TStagedFile::~TStagedFile() { Discard(); }

void TStagedFile::Discard() {
  // The stream goes first: the handle was opened without FILE_SHARE_DELETE, so DeleteFileW would
  // fail while it is open.
  stream_.reset();
  if (!staged_.empty()) {
    const std::wstring wide = WidePath(staged_);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file is not deleted
    DeleteFileW(wide.c_str());
  }
  // Cleared so that a second Discard, as from the destructor after a failed Commit, does nothing.
  staged_.clear();
}

// Ends writing; the staged file stays for Commit or Discard.
void TStagedFile::Close() { stream_.reset(); }

bool TStagedFile::Commit() {
  // Released before the move for the same sharing reason as in Discard.
  stream_.reset();
  if (MoveFileExW(WidePath(staged_).c_str(), WidePath(target_).c_str(),
                  MOVEFILE_REPLACE_EXISTING) != 0) {
    // Cleared so that the destructor does not delete what is now the target.
    staged_.clear();
    return true;
  }
  // Discard's own calls overwrite the last error, so the move's code is kept and set again for the
  // caller.
  const DWORD code = GetLastError();
  Discard();
  SetLastError(code);
  return false;
}

}  // namespace zipkit::host
