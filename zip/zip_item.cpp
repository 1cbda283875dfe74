/*
 * Presents a central directory record as an archive item. Names and extra data are read out of
 * DirectoryRecord, with the name converted from UTF-8 or OEM bytes to ANSI. Both LoadFromDirectory
 * overloads read the record and then derive DiskName and the pending action. WriteLocalHeader
 * builds a fresh header from the presented properties, while WriteDirectoryHeader writes the
 * record exactly as it is held.
 */
#include "zip/zip_item.h"

#include "host/host.h"
#include "support/paths.h"

namespace zipkit {

namespace {

std::string_view UpToZero(const std::string& Bytes) {
  // Without a zero byte, find gives npos and substr keeps the whole string.
  return std::string_view(Bytes).substr(0, Bytes.find('\0'));
}

// Keeps at most 65535 bytes, so the length still fits the record's 16-bit length field.
std::string Cut16(const std::string& Bytes) { return Bytes.substr(0, 0xFFFF); }

// Printable ASCII is the same in every code page the host converts between.
bool IsPrintableAscii(std::string_view Bytes) {
  // Names made only of such bytes are returned as they are, without any conversion.
  for (unsigned char c : Bytes)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

TAbZipItem::TAbZipItem() : Decoder(nullptr, nullptr) {}

TAbZipItem::~TAbZipItem() = default;

std::string TAbZipItem::StoredName() const {
  const std::string_view bytes = UpToZero(DirectoryRecord.FileName);
  if (IsPrintableAscii(bytes)) return std::string(bytes);
  if (Flags() & kFlagUtf8Name) return host::Utf8ToAnsi(bytes);
  return host::OemToAnsi(bytes);
}

// Value is stored unconverted, while StoredName converts on reading, so a name that is not
// printable ASCII may read back differently.
void TAbZipItem::DoSetStoredName(const std::string& Value) {
  DirectoryRecord.FileName = Cut16(Value);
  DirectoryRecord.FileNameLength = static_cast<uint16_t>(DirectoryRecord.FileName.size());
}

std::string TAbZipItem::ExtraData() const {
  return std::string(UpToZero(DirectoryRecord.ExtraField));
}

void TAbZipItem::SetExtraData(const std::string& Value) {
  DirectoryRecord.ExtraField = Cut16(Value);
  DirectoryRecord.ExtraFieldLength = static_cast<uint16_t>(DirectoryRecord.ExtraField.size());
}

void TAbZipItem::LoadFromDirectory(TStream& Stream) {
  // When ReadFrom raises, RecordLoaded is never reached and DiskName keeps its earlier value.
  DirectoryRecord.ReadFrom(Stream);
  RecordLoaded();
}

void TAbZipItem::LoadFromDirectory(TByteReader& In) {
  DirectoryRecord.ReadFrom(In);
  RecordLoaded();
}

void TAbZipItem::RecordLoaded() {
  std::string disk_name = StoredName();
  ToBackslashes(disk_name);
  DiskName = disk_name;
  PendingAction = iaUnchanged;
}

// The header takes the converted name and the extra data cut at its first zero byte, not the
// record's raw bytes.
void TAbZipItem::WriteLocalHeader(TStream& Stream) {
  TAbZipLocalFileHeader header;
  header.VersionNeededToExtract = VersionNeeded();
  header.GeneralPurposeBitFlag = Flags();
  header.SetMethod(Method());
  header.LastModFileTime = FileTime();
  header.LastModFileDate = FileDate();
  header.CRC32 = Checksum();
  header.CompressedSize = PackedSize();
  header.UncompressedSize = UnpackedSize();
  const std::string name = StoredName();
  // An empty name or extra field is not set, which leaves the header's own defaults in place.
  if (!name.empty()) header.SetFileName(name);
  const std::string extra = ExtraData();
  if (!extra.empty()) header.SetExtraField(extra);
  header.WriteTo(Stream);
}

void TAbZipItem::WriteDirectoryHeader(TStream& Stream) const { DirectoryRecord.WriteTo(Stream); }

void TAbZipItem::WriteDataDescriptor(TStream& Stream, bool Wide) {
  TAbZipDataDescriptor(Checksum(), PackedSize(), UnpackedSize(), Wide).WriteTo(Stream);
}

}  // namespace zipkit
