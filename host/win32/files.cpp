// Files, folders, drives and time stamps on Windows: the system's own services.
#include <windows.h>

#include <climits>
#include <vector>

#include "host/host.h"
#include "host/stream.h"
#include "host/win32/long_path.h"

namespace zipkit::host {

namespace {

// DOS stamp (local time) to a file time in universal time.
bool FileTimeOf(uint32_t stamp, FILETIME& utc) {
  // The stamp is first checked with DecodeDosDateTime, and a stamp it rejects yields false. The
  // system then reads the high 16 bits as the date and the low 16 bits as the time, and shifts
  // local time to UTC.
  TLocalTime check;
  if (!DecodeDosDateTime(stamp, check)) return false;
  FILETIME local;
  return DosDateTimeToFileTime(static_cast<WORD>(stamp >> 16), static_cast<WORD>(stamp), &local) &&
         LocalFileTimeToFileTime(&local, &utc);
}

std::string Buffered(DWORD (*call)(DWORD, char*, void*), void* ctx) {
  // The call returns the length without the null when the text fits, and the size it needs with
  // the null when it does not. For a 300-character path, the first 261-byte try returns 301, so
  // the retry uses 302 bytes and returns 300.
  std::vector<char> buf(MAX_PATH + 1);
  DWORD n = call(static_cast<DWORD>(buf.size()), buf.data(), ctx);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = call(static_cast<DWORD>(buf.size()), buf.data(), ctx);
  }
  // 0 (failure), or a second shortfall such as a value that grew between the calls, yields an
  // empty string.
  return n == 0 || n >= buf.size() ? std::string() : std::string(buf.data(), n);
}

// The drive ("C:") of the full form of Path, or "" for a path without one (UNC).
std::string DriveOf(const std::string& Path) {
  // For "C:\dir\f" the full form gives "C:"; a share path like "\\server\share\f" has no colon and
  // gives "".
  const std::string full = ExpandFileName(Path);
  const size_t colon = full.find(':');
  return colon == std::string::npos ? std::string() : full.substr(0, colon + 1);
}

}  // namespace

uint32_t DosStampOfFileTime(const FILETIME& utc) {
  FILETIME local;
  WORD date = 0, time = 0;
  // A failed conversion gives 0, and so does a year the DOS format cannot hold, such as one before
  // 1980.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  // The date goes in the high half and the time in the low half, the same split FileTimeOf reads
  // back.
  const uint32_t stamp = static_cast<uint32_t>(date) << 16 | time;
  TLocalTime check;
  return DecodeDosDateTime(stamp, check) ? stamp : 0;
}

int32_t LastError() { return static_cast<int32_t>(GetLastError()); }

std::string SysErrorMessage(int32_t Code) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(Code), 0, buf, sizeof buf, nullptr);
  // Trailing line breaks, spaces and full stops are dropped, so "Access is denied.\r\n" becomes
  // "Access is denied". An empty result falls back to "System error" followed by the code.
  while (n > 0 &&
         (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
    --n;
  return n == 0 ? "System error " + std::to_string(Code) : std::string(buf, n);
}

bool FileExists(const std::string& Name) {
  const DWORD attr = GetFileAttributesW(WidePath(Name).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& Name) {
  const DWORD attr = GetFileAttributesW(WidePath(Name).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFile(const std::string& Name) { return DeleteFileW(WidePath(Name).c_str()) != 0; }

bool RenameFile(const std::string& OldName, const std::string& NewName) {
  return MoveFileW(WidePath(OldName).c_str(), WidePath(NewName).c_str()) != 0;
}

int32_t FileGetAttr(const std::string& Name) {
  const DWORD attr = GetFileAttributesW(WidePath(Name).c_str());
  return attr == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int32_t>(attr);
}

int32_t FileSetAttr(const std::string& Name, int32_t Attr) {
  // Only the low 16 bits of Attr are passed on.
  return SetFileAttributesW(WidePath(Name).c_str(), static_cast<DWORD>(Attr) & 0xFFFF)
             ? 0
             : LastError();
}

// Setting a Unix mode is accepted and ignored, and reports success.
int32_t FileSetUnixMode(const std::string&, uint32_t) { return 0; }

int64_t FileAge(const std::string& Name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A missing entry and a folder both give -1. Otherwise the result is the last-write time as a
  // DOS stamp, which is 0 when it cannot be converted.
  if (!GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return DosStampOfFileTime(data.ftLastWriteTime);
}

int32_t FileSetDate(TFileStream& File, uint32_t DosDateTime) {
  FILETIME utc;
  if (!FileTimeOf(DosDateTime, utc)) return ERROR_INVALID_PARAMETER;
  // Only the last-write time changes; the creation and access times are passed as null and kept.
  return SetFileTime(reinterpret_cast<HANDLE>(File.Handle()), nullptr, nullptr, &utc) ? 0
                                                                                      : LastError();
}

int32_t FileSetDate(const std::string& Name, uint32_t DosDateTime) {
  FILETIME utc;
  if (!FileTimeOf(DosDateTime, utc)) return ERROR_INVALID_PARAMETER;
  // FILE_WRITE_ATTRIBUTES is enough for SetFileTime, and backup semantics lets a folder be opened
  // too; the handle is closed whatever the outcome.
  HANDLE h = CreateFileA(Name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  const int32_t result = SetFileTime(h, nullptr, nullptr, &utc) ? 0 : LastError();
  CloseHandle(h);
  return result;
}

// No Unix mode or Unix time is read here; both report -1.
int64_t FileUnixMode(const std::string&) { return -1; }
int64_t FileUnixTime(const std::string&) { return -1; }

int32_t FileSetUnixTime(const std::string& Name, int64_t Seconds) {
  // FILETIME counts 100 ns steps from 1601.
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  // Seconds from 1970 become 100 ns ticks from 1601: 0 gives (0 + 11644473600) × 10^7 =
  // 116444736000000000.
  const uint64_t ticks = static_cast<uint64_t>(Seconds + kSecondsFrom1601To1970) * 10000000u;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the link's own
  // time is set.
  HANDLE h = CreateFileA(Name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  const int32_t result = SetFileTime(h, nullptr, nullptr, &utc) ? 0 : LastError();
  CloseHandle(h);
  return result;
}

int64_t FileSizeOf(const std::string& Name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  // The two 32-bit halves form the full 64-bit size.
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                              data.nFileSizeLow);
}

std::string GetCurrentDir() {
  // A lambda without captures converts to the plain function pointer that Buffered takes; the
  // context pointer is unused.
  return Buffered([](DWORD n, char* b, void*) { return GetCurrentDirectoryA(n, b); }, nullptr);
}

bool SetCurrentDir(const std::string& Dir) { return SetCurrentDirectoryA(Dir.c_str()) != 0; }
bool CreateDir(const std::string& Dir) {
  return CreateDirectoryW(WidePath(Dir).c_str(), nullptr) != 0;
}
bool RemoveDir(const std::string& Dir) { return RemoveDirectoryW(WidePath(Dir).c_str()) != 0; }

std::string EnginePathOf(std::string_view SystemPath) {
  std::string path(SystemPath);
  // Only forward slashes change; the rest of the path is kept as given.
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string LiteralName(std::string_view Name) { return std::string(Name); }

// Returns -1, and KeepAfterSignal does nothing.
int32_t RemoveOnSignal(const std::string&) { return -1; }

void KeepAfterSignal(int32_t) {}

std::string ExpandFileName(const std::string& Name) {
  // An empty name gives an empty string without asking the system.
  if (Name.empty()) return std::string();
  // The wide service: the ANSI one stops at MAX_PATH.
  return NarrowPath(FullWidePath(WidePath(Name)));
}

std::string TempDirectory() {
  std::string dir = Buffered([](DWORD n, char* b, void*) { return GetTempPathA(n, b); }, nullptr);
  // A trailing backslash is added when missing, so a file name can be appended directly; an empty
  // result stays empty.
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

std::string GetTempFileName(const std::string& Dir, const std::string& Prefix, bool Create) {
  char buf[MAX_PATH + 1];
  // Only the first three characters of Prefix are passed. Unique number 0 makes the system pick a
  // free name and create the file, while 1 only builds a name from that number and creates
  // nothing.
  if (GetTempFileNameA(Dir.c_str(), Prefix.substr(0, 3).c_str(), Create ? 0 : 1, buf) == 0)
    return std::string();
  return buf;
}

TDriveType GetDriveType(const std::string& Root) {
  return static_cast<TDriveType>(GetDriveTypeA(Root.c_str()));
}

bool IsRemovableDrive(const std::string& Path) {
  const std::string drive = DriveOf(Path);
  // Only a path with a drive letter can count as removable, and the root needs its backslash, as
  // in "C:\".
  return !drive.empty() && GetDriveType(drive + "\\") == dtRemovable;
}

int32_t DriveFreeBytes(const std::string& Path) {
  const std::string drive = DriveOf(Path);
  // A path without a drive, or a failed query, reports 0.
  if (drive.empty()) return 0;
  DWORD sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
  if (!GetDiskFreeSpaceA((drive + "\\").c_str(), &sectors_per_cluster, &bytes_per_sector,
                         &free_clusters, &total_clusters))
    return 0;
  // The product is computed in 64 bits and then capped: 8 sectors of 512 bytes times 1,000,000
  // free clusters is 4,096,000,000, which is reported as INT32_MAX.
  const unsigned long long bytes = static_cast<unsigned long long>(sectors_per_cluster) *
                                   bytes_per_sector * free_clusters;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int32_t SetVolumeLabel(const std::string& Root, const std::string& Label) {
  return SetVolumeLabelA(Root.c_str(), Label.c_str()) ? 0 : LastError();
}

std::string VolumeLabel(const std::string& Root) {
  char label[MAX_PATH + 1] = "";
  if (!GetVolumeInformationA(Root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr,
                             0))
    return std::string();
  return label;
}

uint32_t NowDosDateTime() {
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  // The current UTC time goes through the same local-time DOS conversion as file times, so it is 0
  // outside the DOS range.
  return DosStampOfFileTime(utc);
}

}  // namespace zipkit::host
