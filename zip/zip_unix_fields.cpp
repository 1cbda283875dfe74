/*
 * Builds and reads the Unix side of zip entries: an extended-time extra block holding the
 * modification time, Unix mode bits in the high half of the external attributes, and a UTF-8 name.
 * RecordUnixMetadata appends a block made by ExtendedTimeField and stores the mode read from disk.
 * UnixMode, IsSymbolicLinkEntry, ExtendedModTime and EntryName read these back from a loaded
 * item's directory record. The name comes from a Unicode-path block, the UTF-8 flag or a Unix-made
 * name that decodes as UTF-8, and falls back to the stored name.
 */
#include "zip/zip_unix_fields.h"

#include <algorithm>

#include <climits>

#include "host/code_pages.h"
#include "host/host.h"
#include "support/byte_cursor.h"
#include "support/crc32.h"
#include "zip/zip_extra_field.h"
#include "zip/zip_records.h"

namespace zipkit {

namespace {

// The CRC-32 of Bytes, as the format stores it.
uint32_t Crc32Of(std::string_view Bytes) {
  // Standard CRC-32: the register starts at all ones and the result is inverted.
  return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

bool IsUtf8(std::string_view Text) {
  for (size_t pos = 0; pos < Text.size();) {
    char32_t code;
    // A zero code point is refused, so an embedded NUL makes the text not UTF-8.
    if (!host::cp::NextUtf8(Text, pos, code) || code == 0) return false;
  }
  return true;
}

// True only when the text decodes as UTF-8 and has at least one byte of 0x80 or above; pure ASCII
// gives false.
bool IsUtf8BeyondAscii(std::string_view Text) {
  bool beyond = false;
  for (size_t pos = 0; pos < Text.size();) {
    if (static_cast<uint8_t>(Text[pos]) >= 0x80) beyond = true;
    char32_t code;
    if (!host::cp::NextUtf8(Text, pos, code)) return false;
  }
  return beyond;
}

}  // namespace

std::string ExtendedTimeField(int64_t Seconds) {
  // A time outside the signed 32-bit range gives an empty field, so nothing is appended.
  if (Seconds < INT32_MIN || Seconds > INT32_MAX) return "";
  constexpr uint8_t kModificationTime = 1;  // the flag of the one time the field holds
  std::string data;
  TByteWriter(data).U8(kModificationTime).U32(static_cast<uint32_t>(Seconds));
  return ExtraBlock(kExtraExtendedTime, data);
}

bool StoresAsLink(const TAbArchive& Archive, const std::string& Path) {
  return Archive.StoreSymlinks && host::IsSymbolicLink(Path);
}

int64_t DiskUnixTime(const std::string& Path, bool AsLink) {
  host::TLinkStatus link;
  if (!AsLink) return host::FileUnixTime(Path);
  return host::LinkStatus(Path, link) ? link.Seconds : -1;
}

void RecordUnixMetadata(TAbZipItem& Item, const std::string& Path, const std::string& TimeField,
                        bool AsLink) {
  Item.DirectoryRecord.ExtraField += TimeField;
  Item.DirectoryRecord.ExtraFieldLength =
      static_cast<uint16_t>(Item.DirectoryRecord.ExtraField.size());
  host::TLinkStatus link;
  // When there is no path on disk the entry gets a regular file with mode 0644.
  constexpr int64_t kNewFileMode = kUnixRegular | 0644;
  const int64_t mode = Path.empty()                     ? kNewFileMode
                       : !AsLink                        ? host::FileUnixMode(Path)
                       : host::LinkStatus(Path, link) ? static_cast<int64_t>(link.Mode)
                                                      : -1;
  // When the mode cannot be read, neither the made-by version nor the attributes change.
  if (mode < 0) return;
  Item.SetMadeByVersion(kMadeByUnix);
  // The mode goes into the high 16 bits and the low half is kept, e.g. mode 0100644 (0x81A4) gives
  // 0x81A4xxxx.
  Item.SetAttributes((Item.Attributes() & 0xFFFF) | static_cast<uint32_t>(mode & 0xFFFF) << 16);
}

std::optional<uint32_t> UnixMode(const TAbZipItem& Item) {
  const uint32_t mode = Item.Attributes() >> 16;
  // A zero mode counts as absent, just like a non-Unix host.
  if ((Item.MadeByVersion() >> 8) != kHostUnix || mode == 0) return std::nullopt;
  return mode;
}

bool IsSymbolicLinkEntry(const TAbZipItem& Item) {
  const auto mode = UnixMode(Item);
  return mode && (*mode & kUnixTypeMask) == kUnixSymlink;
}

std::optional<int64_t> ExtendedModTime(const TAbZipItem& Item) {
  // Flags, then the times the flags announce, the modification time first.
  const auto block = FindExtraBlock(Item.DirectoryRecord.ExtraField, kExtraExtendedTime);
  // Five bytes are needed: the flag byte and the four-byte time.
  if (!block || block->Data.size() < 5) return std::nullopt;
  TByteReader in(block->Data);
  if (!(in.U8() & 1)) return std::nullopt;
  // The cast to int32_t makes times before 1970 come back negative.
  return static_cast<int32_t>(in.U32());
}

std::optional<std::string> Utf8Name(const TAbZipItem& Item) {
  const std::string& raw = Item.DirectoryRecord.FileName;
  // The name is cut at its first NUL; when there is none, find gives npos and min keeps the whole
  // size.
  const std::string_view name(raw.data(), std::min(raw.size(), raw.find('\0')));
  if (const auto block = FindExtraBlock(Item.DirectoryRecord.ExtraField, kExtraUnicodePath)) {
    // Version 1, the CRC-32 of the stored name, the UTF-8 name. A field whose CRC-32 does not
    // match was left behind by a tool that renamed the entry, and is ignored.
    TByteReader in(block->Data);
    // The CRC covers the raw name, including any bytes after a NUL.
    if (in.Remaining() > 5 && in.U8() == 1 && in.U32() == Crc32Of(raw)) {
      const std::string_view utf8 = in.Bytes(in.Remaining());
      if (IsUtf8(utf8)) return std::string(utf8);
    }
  }
  if (Item.Flags() & kFlagUtf8Name) return std::string(name);
  // A Unix-made name whose non-ASCII bytes decode as UTF-8 is taken as UTF-8 even without the
  // flag.
  if ((Item.MadeByVersion() >> 8) == kHostUnix && IsUtf8BeyondAscii(name)) return std::string(name);
  return std::nullopt;
}

std::string EntryName(const TAbZipItem& Item) {
  if (const auto utf8 = Utf8Name(Item)) return host::Utf8ToAnsi(*utf8);
  return Item.StoredName();
}

}  // namespace zipkit
