// ZIP64: the records and the extra field that carry sizes, offsets and counts too large for the
// classic records. A classic field that holds all ones (0xFFFFFFFF, 0xFFFF) hands its value to
// the ZIP64 record; every other field is read from the classic record as always.
//
// In memory a header holds its real 64-bit values and no ZIP64 extra field: reading folds the
// field's values in and drops it, writing makes it anew when a value needs it.
#pragma once

#include <cstdint>
#include <string>

#include "host/stream.h"

namespace zipkit {

class TAbZipFileHeader;
class TAbZipDirectoryFileFooter;

constexpr uint32_t Zip64EndRecordSignature = 0x06064B50;  // PK 06 06
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;    // PK 06 07
constexpr uint32_t DataDescriptorSignature = 0x08074B50;  // PK 07 08
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kZip64Version = 45;  // version needed to extract an entry that uses ZIP64

constexpr int32_t kZip64EndRecordSize = 56;  // without the extensible data
constexpr int32_t kZip64LocatorSize = 20;
constexpr int64_t kAllOnes32 = 0xFFFFFFFF;
constexpr uint16_t kAllOnes16 = 0xFFFF;

// The ZIP64 end of central directory record.
struct TZip64EndRecord {
  uint16_t VersionMadeBy = kZip64Version;
  uint16_t VersionNeeded = kZip64Version;
  uint32_t DiskNumber = 0;
  uint32_t StartDiskNumber = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryOffset = 0;

  // Reads the fixed part (the extensible data is skipped by the caller's positions); raises
  // EAbZipInvalid when the signature is wrong.
  void ReadFrom(TStream& Stream);
  void WriteTo(TStream& Stream) const;
};

// The locator that stands right before the classic end record.
struct TZip64Locator {
  uint32_t EndRecordDisk = 0;
  uint64_t EndRecordOffset = 0;
  uint32_t TotalDisks = 1;

  // False (the stream's position undefined) when the bytes are no locator.
  bool ReadFrom(TStream& Stream);
  void WriteTo(TStream& Stream) const;
};

// Reading a header: folds the ZIP64 extra field's values into the fields whose classic value is
// all ones, in the format's order (uncompressed size, compressed size, and in the central
// directory the local header's offset and the disk number), and removes the field. Returns
// whether the header had one. A field too short for what it must hold leaves the classic values.
bool ApplyZip64Extra(TAbZipFileHeader& Header, int64_t* Offset, uint16_t* Disk);

// Writing a header: the extra field as written (the header's own plus a ZIP64 field when one
// is needed), and the classic values in the fields the ZIP64 field takes over. A local header
// gives both sizes together (Force: even when they are small, for a header written before its
// sizes are known); a central one only the values that are too large.
struct TZip64Out {
  std::string Extra;
  uint32_t Uncompressed = 0;
  uint32_t Compressed = 0;
  uint32_t Offset = 0;
  bool Used = false;
};
TZip64Out Zip64ForLocal(const TAbZipFileHeader& Header, bool Force);
TZip64Out Zip64ForCentral(const TAbZipFileHeader& Header, int64_t Offset);

// Whether an end record needs the ZIP64 records: a count, size or offset too large for it.
bool NeedsZip64End(int64_t Entries, int64_t DirectorySize, int64_t DirectoryOffset);

// Reads the ZIP64 locator and end record that belong to the classic end record at EndPosition,
// when there are any, and lets their values override the classic ones in End. Returns the
// position of the ZIP64 end record (where the directory ends), or EndPosition without one (a
// locator signature with no ZIP64 end record behind it counts as none).
int64_t ReadZip64End(TStream& Stream, int64_t EndPosition, TAbZipDirectoryFileFooter& End);

// Writes the ZIP64 end record and its locator for End, whose directory ends at the stream's
// position (End's values are the real ones; its classic record is written after these).
void WriteZip64End(TStream& Stream, const TAbZipDirectoryFileFooter& End, int64_t EndDiskOffset);

}  // namespace zipkit
