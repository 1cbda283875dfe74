/*
 * Turns the fields of a zip item into the short texts that the listing and the JSON output show.
 * Method names come from a code table, the mode from a Unix permission string or DOS attribute
 * letters, and the made-by field gives the host and version. Times come from the packed DOS date
 * and time fields, or from the extended Unix time stamp when the item has one. The comment is cut
 * at its first NUL and converted from UTF-8 or the OEM code page, as the item's flag says.
 */
#include "cli/entry_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "host/host.h"
#include "zip/zip_records.h"
#include "zip/zip_unix_fields.h"

namespace zipkit::cli {

namespace {

struct MethodEntry {
  uint8_t code;
  const char* name;
};

// MethodName searches this table in order; a code absent here, such as 7, prints as "Unk:7".
constexpr MethodEntry kMethods[] = {
    {0, "Stored"},  {1, "Shrunk"},   {2, "Reduce1"}, {3, "Reduce2"},  {4, "Reduce3"},
    {5, "Reduce4"}, {6, "Implode"},  {8, "Deflate"}, {9, "Deflat64"}, {12, "BZip2"},
    {14, "LZMA"},   {93, "Zstd"},    {95, "XZ"},     {98, "PPMd"},    {99, "AES"},
};

// Indexed by the high byte of the made-by field, so each name's position is its host code.
constexpr const char* kHosts[] = {"FAT",  "Amiga", "VMS",    "Unix",  "VM/CMS", "Atari",
                                  "HPFS", "Mac",   "Z-Sys",  "CP/M",  "TOPS20", "NTFS",
                                  "QDOS", "Acorn", "VFAT",   "MVS",   "BeOS",   "Tandem",
                                  "OS/400", "OS X"};

// DOS attribute bits, in the order their letters are shown.
struct AttributeLetter {
  uint32_t bit;
  char letter;
};
constexpr AttributeLetter kDosLetters[] = {
    {0x10, 'd'}, {0x01, 'r'}, {0x02, 'h'}, {0x04, 's'}, {0x20, 'a'}};

}  // namespace

// Only a trailing slash or backslash marks a folder; an empty name is not one.
bool IsFolderName(const std::string& Name) {
  return !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
}

std::string MethodName(uint8_t Method) {
  for (const auto& m : kMethods)
    if (m.code == Method) return m.name;
  return "Unk:" + std::to_string(Method);
}

std::string ModeText(const TAbZipItem& Item) {
  // With a Unix mode, the type letter stays "?" for any type other than file, folder or link; mode
  // 0755 on a regular file gives "-rwxr-xr-x".
  if (const auto mode = UnixMode(Item)) {
    std::string text = "?---------";
    switch (*mode & kUnixTypeMask) {
      case kUnixRegular: text[0] = '-'; break;
      case kUnixDirectory: text[0] = 'd'; break;
      case kUnixSymlink: text[0] = 'l'; break;
      default: break;
    }
    static constexpr char kRwx[] = "rwx";
    // Bit 0 tests 0400 and bit 8 tests 0001; bit % 3 picks r, w or x within each of the three
    // groups.
    for (int bit = 0; bit < 9; ++bit)
      if (*mode & (0400u >> bit)) text[1 + bit] = kRwx[bit % 3];
    // Set-user-ID, set-group-ID and sticky bits show in the matching execute place, lowercase when
    // that execute bit is also set: 04755 gives "-rwsr-xr-x".
    if (*mode & 04000) text[3] = (*mode & 0100) ? 's' : 'S';
    if (*mode & 02000) text[6] = (*mode & 0010) ? 's' : 'S';
    if (*mode & 01000) text[9] = (*mode & 0001) ? 't' : 'T';
    return text;
  }
  std::string text;
  // Without a Unix mode, each DOS bit gives one letter or a dash, so a read-only folder shows
  // "dr---".
  for (const auto& a : kDosLetters) text += (Item.Attributes() & a.bit) ? a.letter : '-';
  return text;
}

std::string MadeByText(uint16_t MadeBy) {
  // The high byte is the host code and the low byte the version times ten: 0x031E gives host 3 and
  // version 30, "Unix 3.0".
  const unsigned host = MadeBy >> 8, version = MadeBy & 0xFF;
  const std::string system =
      host < std::size(kHosts) ? kHosts[host] : "Unk:" + std::to_string(host);
  return system + " " + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

std::string DosDateTimeText(const TAbZipItem& Item) {
  const unsigned date = Item.FileDate(), time = Item.FileTime();
  // "YYYY-MM-DD hh:mm:ss" put together by hand: a listing formats one per entry, and every field
  // but the year (1980 to 2107) is below 100.
  std::string text = "1980-00-00 00:00:00";
  const auto put = [&text](size_t At, unsigned Value) {
    text[At] = static_cast<char>('0' + Value / 10);
    text[At + 1] = static_cast<char>('0' + Value % 10);
  };
  // The date holds years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4.
  // The time holds hours in bits 11-15, minutes in bits 5-10 and halved seconds in bits 0-4, which
  // are doubled back. Year 2024 is written as "20" then "24".
  const unsigned year = 1980 + (date >> 9);
  put(0, year / 100);
  put(2, year % 100);
  put(5, (date >> 5) & 15);
  put(8, date & 31);
  put(11, time >> 11);
  put(14, (time >> 5) & 63);
  put(17, (time & 31) * 2);
  return text;
}

std::string IsoTimeText(const TAbZipItem& Item) {
  if (const auto seconds = ExtendedModTime(Item)) {
    const std::time_t t = static_cast<std::time_t>(*seconds);
    std::tm utc{};
    char text[32];
    // Falls back to the DOS fields when the time cannot be broken down or formatted.
    if (gmtime_r(&t, &utc) && std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc))
      return text;
  }
  std::string text = DosDateTimeText(Item);
  // The DOS text differs from ISO form only by the space at index 10 between date and time.
  text[10] = 'T';
  return text;
}

std::string EntryComment(const TAbZipItem& Item) {
  const std::string& c = Item.DirectoryRecord.FileComment;
  // When there is no NUL, find returns npos, and the min keeps the whole string.
  const std::string_view text(c.data(), std::min(c.size(), c.find('\0')));
  return (Item.Flags() & kFlagUtf8Name) ? host::Utf8ToAnsi(text) : host::OemToAnsi(text);
}

}  // namespace zipkit::cli
