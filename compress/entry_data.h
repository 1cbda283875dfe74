// The steps of making a new entry from a disk file that the compressor on the calling thread and
// the one that works ahead on other threads (parallel_insert.h) share.
#pragma once

#include <cstdint>
#include <memory>

#include "compress/zip_helper.h"
#include "host/stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"

namespace zipkit {

// An item's disk file, open for reading, and what the system says of it.
struct TEntryFile {
  std::unique_ptr<TFileStream> Stream;
  uint32_t Attributes = 0;
  int64_t Size = 0;
  int64_t Stamp = -1;  // DOS date-time, -1 when unknown
};

// Opens the item's file (DiskName from the archive's BaseDirectory); its open error passes on.
TEntryFile OpenEntryFile(const TAbZipArchive& Archive, const TAbZipItem& Item);
// The file's attributes, size and date-time become the item's.
void TakeFileFacts(TAbZipItem& Item, const TEntryFile& File);
// The item before its data is written: no flags, no decoder, no packed size, made by us.
void ClearEntryData(TAbZipItem& Item);
// What was written of the data.
struct TEntryData {
  uint8_t Method = 0;
  uint32_t CRC32 = 0;
  int64_t InputSize = 0;
  int64_t CompressedSize = 0;
  bool Text = false;
};
TEntryData DataOf(const TAbZipHelper& Helper);
// The item's CRC-32, sizes, method, version needed and text attribute.
void RecordEntryData(TAbZipItem& Item, const TEntryData& Data);

}  // namespace zipkit
