// How the tool shows an entry's fields: its name, method, mode or attributes, the system that
// made it, and its time.
#pragma once

#include <cstdint>
#include <string>

#include "zip/zip_item.h"

namespace zipkit::cli {

bool IsFolderName(const std::string& Name);
// "Stored", "Deflate", ... or "Unk:N".
std::string MethodName(uint8_t Method);
// "-rwxr-xr-x" for an entry with a Unix mode, else the DOS attributes as "drhsa" letters.
std::string ModeText(const TAbZipItem& Item);
// "Unix 3.0", "FAT 2.0", ...
std::string MadeByText(uint16_t MadeBy);
// The entry's modification time as seconds since 1970 when its extended time stamp tells it.
// DosDateTime: "YYYY-MM-DD hh:mm:ss" from the DOS fields. IsoTime: ISO 8601, in UTC ("...Z")
// from the extended time stamp, else the DOS fields' local time.
std::string DosDateTimeText(const TAbZipItem& Item);
std::string IsoTimeText(const TAbZipItem& Item);
// The entry comment of the central record.
std::string EntryComment(const TAbZipItem& Item);

}  // namespace zipkit::cli
