// What the zipkit tool reaches behind a Reader besides the public interface: the engine's
// archive, for the details its listing shows and for the events extraction asks (overwrite,
// password, item progress), and the file an entry is extracted to.
#pragma once

#include <cstddef>
#include <string>

#include "zip/zip_archive.h"
#include "zipkit/reader.h"

namespace zipkit::api {

struct ReaderAccess {
  static TAbZipArchive& Archive(Reader& R);
  // The engine path that R.extract(Index, Folder, KeepPaths) writes the entry to.
  static std::string TargetPath(const Reader& R, std::size_t Index, const std::string& Folder,
                                bool KeepPaths);
};

}  // namespace zipkit::api
