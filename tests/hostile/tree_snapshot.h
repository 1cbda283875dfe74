// What a folder tree holds, as far as anyone could tell it changed: every name below the root
// with its kind, its permission bits, its modification time, and its bytes (a link's text for a
// link, which is not followed). Two snapshots compare equal when nothing below the root changed.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

namespace zipkit::testing {

struct TNodeState {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link
  unsigned mode = 0;
  long long mtime_ns = 0;
  std::string bytes;
  bool operator==(const TNodeState& O) const {
    return std::tie(kind, mode, mtime_ns, bytes) == std::tie(O.kind, O.mode, O.mtime_ns, O.bytes);
  }
};

// For the messages of a failed comparison.
inline void PrintTo(const TNodeState& N, std::ostream* Out) {
  *Out << N.kind << " mode " << std::oct << N.mode << std::dec << " mtime " << N.mtime_ns << " \""
       << N.bytes.substr(0, 40) << "\"";
}

using TTreeSnapshot = std::map<std::string, TNodeState>;

inline TTreeSnapshot SnapshotTree(const std::filesystem::path& Root) {
  namespace fs = std::filesystem;
  TTreeSnapshot out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    TNodeState node;
    node.mode = st.st_mode & 07777;
    node.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      node.kind = 'l';
      node.bytes = fs::read_symlink(it->path(), ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      node.kind = 'd';
      node.mtime_ns = 0;  // a folder's time moves with any name made in it; the names tell
    } else {
      node.kind = 'f';
      std::ifstream in(it->path(), std::ios::binary);
      node.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    out[fs::relative(it->path(), Root).string()] = node;
  }
  return out;
}

}  // namespace zipkit::testing
