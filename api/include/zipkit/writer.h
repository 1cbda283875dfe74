// zipkit::Writer: creates an archive or changes one. Nothing is written before save().
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace zipkit {

class Writer {
 public:
  // Opens the archive at path to change it, or starts a new one when there is no such file.
  explicit Writer(const std::string& path);
  // Changes not saved are dropped; a new archive never saved leaves no file.
  ~Writer();
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;

  // 0 stores new entries; 1 to 9 deflate them, faster to smaller (default 6).
  void set_level(int level);
  // Encrypts new entries with the traditional cipher; "" for none.
  void set_password(const std::string& password);

  // A new entry name ("/" between folders) from a file, from memory or from a stream read to
  // its end. Error when the archive holds the name already. A file is read at save(); memory
  // and streams are copied at once.
  void add_file(const std::string& name, const std::string& file);
  void add(const std::string& name, std::string_view data);
  void add(const std::string& name, std::istream& in);
  // Error when there is no entry of that name.
  void remove(const std::string& name);

  // Writes the archive. The old one is replaced only by a complete new one. Entries that could
  // not be added are left out and thrown together once the rest is saved.
  void save();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zipkit
