// What archives made on Unix carry beside the DOS fields: the file mode in the high half of the
// external attributes, the extended time stamp (extra field 0x5455, seconds since 1970 in UTC)
// and the Unicode Path field (0x7075, the name in UTF-8 with the CRC-32 of the name it stands
// for). The engine's extraction keeps to the DOS fields; these readers are for callers that
// choose to honour the Unix ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "zip/zip_item.h"

namespace zipkit {

constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostUnix = 3;
constexpr uint16_t kExtraExtendedTime = 0x5455;
constexpr uint16_t kExtraUnicodePath = 0x7075;

constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixSymlink = 0120000;

// The version made by that entries recording Unix metadata carry: Unix, 3.0.
constexpr uint16_t kMadeByUnix = kHostUnix << 8 | 30;

// The extended time stamp field of a modification time (Seconds since 1970, UTC); empty when
// the time is unknown or does not fit the field's 32 bits.
std::string ExtendedTimeField(int64_t Seconds);
// True when the disk file Path is to be stored as a link entry (TAbArchive::StoreSymlinks).
bool StoresAsLink(const TAbArchive& Archive, const std::string& Path);
// The last-write time of the disk file Path in seconds since 1970 (UTC), of the link itself when
// AsLink; -1 when unknown.
int64_t DiskUnixTime(const std::string& Path, bool AsLink);
// Records the Unix metadata of the disk file Path in Item, whose data is written: TimeField (made
// by ExtendedTimeField) appended to its central extra field, and, when Path has a mode, made by
// Unix with the mode beside the DOS attributes (of the link itself when AsLink). Without a Path
// (an entry from a stream) the mode is a new regular file's, 0644.
void RecordUnixMetadata(TAbZipItem& Item, const std::string& Path, const std::string& TimeField,
                        bool AsLink = false);

// The Unix mode of an entry made on Unix (version made by, high byte 3), if it has one.
std::optional<uint32_t> UnixMode(const TAbZipItem& Item);

// True for an entry made on Unix whose mode is a symbolic link's (its data is the link's text).
bool IsSymbolicLinkEntry(const TAbZipItem& Item);

// The modification time of the extended time stamp field, in seconds since 1970 (UTC).
std::optional<int64_t> ExtendedModTime(const TAbZipItem& Item);

// The name as UTF-8 when the entry tells it: the Unicode Path field whose CRC-32 matches the
// stored name bytes, or the stored bytes themselves when flag bit 11 is set or (on an entry made
// on Unix) they form valid UTF-8 that is not plain ASCII. None when the name is to be read in
// the OEM code page.
std::optional<std::string> Utf8Name(const TAbZipItem& Item);
// The name to show and write the entry under: Utf8Name in the ANSI code page when there is
// one, else the stored name; "/" between folders.
std::string EntryName(const TAbZipItem& Item);

}  // namespace zipkit
