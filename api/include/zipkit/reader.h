// zipkit::Reader: an archive opened for reading only. It never creates, changes or writes a
// file other than the ones extracted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zipkit/entry.h"

namespace zipkit {

namespace api {
struct ReaderAccess;
}

class Reader {
 public:
  // Opens and reads the directory of the archive at path; Error when it is missing or not an
  // archive. The password is used for encrypted entries.
  explicit Reader(const std::string& path, const std::string& password = "");
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;

  // The entries in archive order.
  const std::vector<Entry>& entries() const;
  // The index of the entry stored under name (ASCII letters match either case), if any.
  std::optional<std::size_t> find(const std::string& name) const;

  // The entry's data, decoded and checked against its CRC-32.
  std::vector<std::uint8_t> read(std::size_t index);
  std::vector<std::uint8_t> read(const std::string& name);
  void read(std::size_t index, std::ostream& out);

  // Decodes the entry without keeping its data; Error when it is damaged.
  void test(std::size_t index);

  // Writes the entry as a file below folder, created when missing: with keep_paths under its
  // stored folders (never outside folder: drives, roots and ".." are dropped), else by its
  // last name part. A failed entry leaves no file.
  void extract(std::size_t index, const std::string& folder, bool keep_paths = true);
  // Every entry as extract does; folder entries make their folders, and symbolic links come
  // after every file. Entries that fail are passed over and thrown together at the end.
  void extract_all(const std::string& folder, bool keep_paths = true);

  void set_password(const std::string& password);
  // With on, extract makes an entry whose Unix mode is a symbolic link's a link (POSIX), when
  // what it points to, resolved from the link's folder, lies below folder; any other link entry
  // fails and nothing is made. Off (the default), and on Windows, such an entry is a file holding
  // the link's text.
  void set_restore_links(bool on);

  // Threads that decode entries ahead of test(), extract() and read() (1, the default: each
  // entry is decoded in its call). With more, plan() names the entries the next calls take;
  // they are decoded on threads - 1 workers (and on the calling thread while it would wait;
  // extracted files into staged files in the folder) while every call still asks, places,
  // reports and checks its own entry on the calling thread, in order. extract_all() plans
  // itself.
  void set_threads(unsigned threads);
  // The entries, in archive order, that the next calls of extract() and read() (extracting)
  // or test() take. Entries taken in another order, or not planned, are decoded in their call as
  // always; encrypted entries always are.
  void plan(const std::vector<std::size_t>& indices, bool extracting);

 private:
  friend struct api::ReaderAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zipkit
