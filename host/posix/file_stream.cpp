// TFileStream on POSIX: a file descriptor. Share modes are approximated with advisory locks:
// a writer takes an exclusive lock, a reader that denies writers a shared one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "host/exceptions.h"
#include "host/posix/posix_path.h"
#include "host/stream.h"

namespace zipkit {

namespace {

// The low two bits of Mode choose the access; any value other than write or read-write opens
// read-only.
int AccessFlags(uint16_t mode) {
  switch (mode & 0x3) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
  }
}

// Returns false when another holder's lock conflicts with the requested sharing.
bool ApplyShareMode(int fd, uint16_t mode) {
  // Bits 4 to 7 of Mode hold the share mode.
  const uint16_t share = mode & 0xF0;
  if (share == fmShareDenyNone) return true;
  // Only a read-only opener that denies writers takes a shared lock, so several such readers can
  // coexist; every other denying mode takes an exclusive lock.
  const int op = (share == fmShareDenyWrite && (mode & 0x3) == fmOpenRead) ? LOCK_SH : LOCK_EX;
  // LOCK_NB makes a conflict fail at once; a flock error other than EWOULDBLOCK counts as no
  // conflict, and the open goes ahead.
  return flock(fd, op | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : file_name_(FileName) {
  const std::string path = host::ToPosixPath(FileName);
  // fmCreate creates the file, or truncates it if it exists, with 0666 before the umask, and takes
  // no share lock.
  if (Mode == fmCreate) {
    handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle_ < 0) throw EFCreateError("Cannot create file " + FileName);
    return;
  }
  handle_ = ::open(path.c_str(), AccessFlags(Mode) | O_CLOEXEC);
  struct stat st;
  // open can succeed on a directory for reading, so directories are rejected here; a lock conflict
  // also closes the descriptor and is reported as an open error.
  if (handle_ >= 0 && (fstat(static_cast<int>(handle_), &st) != 0 || S_ISDIR(st.st_mode) ||
                       !ApplyShareMode(static_cast<int>(handle_), Mode))) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
  if (handle_ < 0) throw EFOpenError("Cannot open file " + FileName);
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void TFileStream::SetSize(int64_t NewSize) {
  // Seeks first, so the position ends at the new end of the file.
  Seek(NewSize, soFromBeginning);
  if (ftruncate(static_cast<int>(handle_), static_cast<off_t>(NewSize)) != 0) throw EWriteError();
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t total = 0;
  // Loops because read may return fewer bytes than asked. EINTR retries, while end of file or an
  // error stops with the count read so far.
  while (total < Count) {
    const ssize_t n = ::read(static_cast<int>(handle_), static_cast<char*>(Buffer) + total,
                             static_cast<size_t>(Count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  return static_cast<int32_t>(total);
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t total = 0;
  while (total < Count) {
    const ssize_t n = ::write(static_cast<int>(handle_), static_cast<const char*>(Buffer) + total,
                              static_cast<size_t>(Count - total));
    if (n < 0 && errno == EINTR) continue;
    // A count short of Count tells the caller that the write failed partway.
    if (n <= 0) break;
    total += n;
  }
  return static_cast<int32_t>(total);
}

int64_t TFileStream::Seek(int64_t Offset, uint16_t Origin) {
  int whence = SEEK_SET;
  if (Origin == soFromCurrent) whence = SEEK_CUR;
  else if (Origin == soFromEnd) whence = SEEK_END;
  else if (Origin != soFromBeginning) return -1;
  // off_t must be 64-bit, so that offsets beyond 2 GiB survive the cast.
  static_assert(sizeof(off_t) == 8, "large file offsets");
  const off_t pos = ::lseek(static_cast<int>(handle_), static_cast<off_t>(Offset), whence);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

}  // namespace zipkit
