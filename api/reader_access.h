// What the zipkit tool reaches behind a Reader besides the public interface: the engine's
// archive, for the details its listing shows and for the events extraction asks (overwrite,
// password, item progress), and the file an entry is extracted to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "zip/zip_archive.h"
#include "zipkit/reader.h"

namespace zipkit::api {

struct ReaderAccess {
  // The archive with its items (made from the directory as read when they were not yet).
  static TAbZipArchive& Archive(Reader& R);
  // The archive's comment.
  static std::string Comment(const Reader& R);
  // Visit(index, item) for every entry in archive order, without making the archive's items:
  // while they are not made, one item is reused for every entry.
  static void ForEachItem(const Reader& R,
                          const std::function<void(std::size_t, const TAbZipItem&)>& Visit);
  // The engine path that R.extract(Index, Folder, KeepPaths) writes the entry to.
  static std::string TargetPath(const Reader& R, std::size_t Index, const std::string& Folder,
                                bool KeepPaths);
};

}  // namespace zipkit::api
