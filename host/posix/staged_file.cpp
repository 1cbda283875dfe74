// Extracted files on POSIX: names looked at without following links, a staged file created with
// O_EXCL | O_NOFOLLOW beside its target, stamped through its descriptor and renamed into place
// (rename replaces a link standing at the target; it never follows it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "host/exceptions.h"
#include "host/host.h"
#include "host/posix/posix_files.h"
#include "host/posix/posix_path.h"
#include "host/stream.h"

namespace zipkit::host {

namespace {

bool LStat(const std::string& Name, struct stat& St) {
  if (Name.empty()) {
    errno = ENOENT;
    return false;
  }
  return ::lstat(ToPosixPath(Name).c_str(), &St) == 0;
}

int Fd(TFileStream& File) { return static_cast<int>(File.Handle()); }

// The folder part of Target, through its last "\" (empty for a bare name).
std::string FolderOf(const std::string& Target) {
  const size_t cut = Target.rfind('\\');
  return cut == std::string::npos ? std::string() : Target.substr(0, cut + 1);
}

}  // namespace

bool NameTaken(const std::string& Name) {
  struct stat st;
  return LStat(Name, st);
}

bool IsRealFolder(const std::string& Name) {
  std::string name = Name;
  // "dir\" would make lstat look through a link named dir.
  while (name.size() > 1 && name.back() == '\\') name.pop_back();
  struct stat st;
  return LStat(name, st) && S_ISDIR(st.st_mode);
}

bool FileReplaceable(const std::string& Name) {
  struct stat st;
  if (!LStat(Name, st) || !S_ISREG(st.st_mode)) return true;
  return ::access(ToPosixPath(Name).c_str(), W_OK) == 0;
}

bool SameFile(TFileStream& File, const std::string& Name) {
  struct stat open_st, named_st;
  return ::fstat(Fd(File), &open_st) == 0 && LStat(Name, named_st) &&
         open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

int32_t FileSetUnixMode(TFileStream& File, uint32_t Mode) {
  return ::fchmod(Fd(File), static_cast<mode_t>(Mode & 0777)) == 0 ? 0 : errno;
}

int32_t FileSetAttr(TFileStream& File, int32_t Attr) {
  struct stat st;
  if (::fstat(Fd(File), &st) != 0) return errno;
  const mode_t mode = ModeWithAttr(st.st_mode, Attr);
  if (mode == (st.st_mode & 07777)) return 0;
  return ::fchmod(Fd(File), mode) == 0 ? 0 : errno;
}

namespace {

// A name of this process and call beside Target: a clash with a name of another run only moves
// on to the next number, since the name is always taken exclusively.
std::string StagedNameBeside(const std::string& Target) {
  static std::atomic<unsigned> counter{0};
  return FolderOf(Target) + ".zipkit-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".part";
}

constexpr int kStagingAttempts = 100;

}  // namespace

bool IsSymbolicLink(const std::string& Name) {
  struct stat st;
  return LStat(Name, st) && S_ISLNK(st.st_mode);
}

std::string ReadSymbolicLink(const std::string& Name) {
  std::string text(4096, '\0');
  const ssize_t n = ::readlink(ToPosixPath(Name).c_str(), text.data(), text.size());
  if (n <= 0 || static_cast<size_t>(n) >= text.size()) return "";
  text.resize(static_cast<size_t>(n));
  return text;
}

bool PlaceSymbolicLink(const std::string& Target, const std::string& Text) {
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    const std::string staged = ToPosixPath(StagedNameBeside(Target));
    if (::symlink(Text.c_str(), staged.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::rename(staged.c_str(), ToPosixPath(Target).c_str()) == 0) return true;
    const int code = errno;
    ::unlink(staged.c_str());
    errno = code;
    return false;
  }
  return false;
}

TStagedFile::TStagedFile(const std::string& Target) : target_(Target) {
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    const std::string name = StagedNameBeside(Target);
    const int fd = ::open(ToPosixPath(name).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      staged_ = name;
      stream_ = TFileStream::Adopt(name, fd);
      return;
    }
    if (errno != EEXIST) break;
  }
  throw EFCreateError("Cannot create file " + Target);
}

TStagedFile::~TStagedFile() { Discard(); }

void TStagedFile::Discard() {
  stream_.reset();
  if (!staged_.empty()) ::unlink(ToPosixPath(staged_).c_str());
  staged_.clear();
}

void TStagedFile::Close() { stream_.reset(); }

bool TStagedFile::Commit() {
  stream_.reset();
  if (::rename(ToPosixPath(staged_).c_str(), ToPosixPath(target_).c_str()) == 0) {
    staged_.clear();
    return true;
  }
  const int code = errno;
  Discard();
  errno = code;
  return false;
}

}  // namespace zipkit::host
