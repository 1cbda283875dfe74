// The extraction driver: one ZIP item to a stream, to a file below the archive's BaseDirectory,
// or tested (local header against the central directory, then decoded into a bit bucket). The
// zip kit installs the three as the archive's hooks.
#pragma once

#include <cstdint>
#include <string>

#include "host/stream.h"

namespace zipkit {

class TAbZipArchive;
class TAbZipItem;
class TAbZipLocalFileHeader;

// Decodes Item into OutStream (none: EAbBadStream) and checks its CRC-32 (EAbZipBadCRC); an
// item the archive's workers decoded ahead (PlanExtraction, extracting) is taken from them.
void ExtractZipItemToStream(TAbZipArchive& Archive, TAbZipItem& Item, TStream* OutStream);

// Writes Item to a file named after Name below the archive's BaseDirectory (the whole name with
// eoRestorePath, else its last part), stamped with the item's date-time and attributes. The data
// goes to a staged file beside the target (decoded ahead: in the base folder), which replaces
// the target only once it is complete and has passed its CRC-32: a failed extraction leaves no
// file behind and the old file as it was. A file or a symbolic link standing at the target is
// replaced (OnConfirmOverwrite is asked first), never written through; the archive being read is
// never replaced.
void ExtractZipItemToFile(TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Name);

// What an extracted file takes from its item once its bytes are in: the date-time and the
// attributes, read from the item on the calling thread and applied by whichever thread writes
// the file.
struct TFileStamp {
  uint32_t DosDateTime = 0;
  uint32_t Attributes = 0;
  uint16_t MadeBy = 0;
};
TFileStamp FileStampOf(const TAbZipItem& Item);
// Stamps File through its handle. Entries made on Unix carry their mode in the high half of the
// attributes: only its permission bits apply (never set-uid, set-gid or sticky), and the owner
// always keeps read access. A failure here is no failure of the extraction.
void ApplyFileStamp(TFileStream& File, const TFileStamp& Stamp);

// Tests Item: its local header must agree with the central directory record (EAbZipInvalidLFH),
// and it must decode with the right CRC-32. An item the archive's workers tested ahead
// (PlanExtraction, testing) is taken from them: they compared its local header as well.
void VerifyZipItem(TAbZipArchive& Archive, TAbZipItem& Item);

// What a local header must agree on with its entry's central record, copied off the item so that
// another thread can compare while the item is in use.
struct TCentralFacts {
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t CRC32 = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  bool Zip64 = false;
  std::string FileName;    // the name's bytes as the record stores them
  std::string StoredName;  // the name as presented
};
TCentralFacts CentralFactsOf(const TAbZipItem& Item);
// Raises EAbZipInvalidLFH when Local disagrees with Central.
void CheckLocalHeader(const TAbZipLocalFileHeader& Local, const TCentralFacts& Central);

// The path below the base folder that a stored name is written to with eoRestorePath: "\"
// between parts; a drive, leading "\" and the parts "", "." and ".." (any part of dots and
// blanks only) are dropped, so the result never leaves the base folder.
std::string SafeRelativePath(const std::string& Name);

// The file ExtractZipItemToFile writes the entry Name to below the folder Base: the whole name
// made safe with RestorePath, else its last part.
std::string ExtractTarget(const std::string& Base, const std::string& Name, bool RestorePath);

}  // namespace zipkit
