// TZipDirectory: the central directory of a loaded archive kept as it lies on disk, in one
// buffer, with where each record begins. A reader that only lists or looks at entries needs
// no item per entry: it loads the record it wants into one item it reuses. The items of the
// archive are made from it when an operation needs them (TAbZipArchive::LoadDirectoryItems).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/stream.h"

#include "zip/zip_item.h"

namespace zipkit {

class TZipDirectory {
 public:
  // Called with each record as it is read.
  using TRecordEvent = std::function<void(const TAbZipDirectoryFileHeader& Record)>;

  // Reads the directory from Stream's position up to End into one buffer and reads its records
  // one after another, as the loader reads them from the file; Shift moves every local header
  // offset (a stub put in front of the archive). nullptr when a record fails, when they do not
  // end exactly at End, or when the directory passes 4 GiB: the loader then reads it from the
  // stream, and what it raises is what the archive reports.
  static std::unique_ptr<TZipDirectory> Read(TStream& Stream, int64_t End, int64_t Shift,
                                             const TRecordEvent& OnRecord);
  // The bytes of a directory and where its records begin in them.
  TZipDirectory(std::vector<uint8_t> Bytes, std::vector<uint32_t> Starts, int64_t Shift);

  int32_t Count() const { return static_cast<int32_t>(starts_.size()); }
  // Record Index into Item as the loader loads it into a new item; Item's strings keep their
  // room from one record to the next.
  void Load(int32_t Index, TAbZipItem& Item) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> starts_;
  int64_t shift_;
};

}  // namespace zipkit
