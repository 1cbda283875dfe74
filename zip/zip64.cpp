#include "zip/zip64.h"

#include <algorithm>
#include <string_view>

#include "support/errors.h"
#include "zip/zip_records.h"

namespace zipkit {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append64(std::string& s, uint64_t v) {
  uint8_t b[8];
  Put64(b, v);
  s.append(reinterpret_cast<const char*>(b), 8);
}

// A value of the ZIP64 records as the engine's signed 64-bit fields hold it; values past that
// range cannot describe anything a stream holds.
int64_t Signed(uint64_t v) {
  if (v > static_cast<uint64_t>(INT64_MAX)) throw EAbZipInvalid();
  return static_cast<int64_t>(v);
}

// The block [Start, Start + Length) of the extra field with the ZIP64 id, or false. Blocks
// are walked by their lengths; a block that runs past the end ends the walk.
bool FindZip64Block(std::string_view Extra, size_t& Start, size_t& Length) {
  const auto* p = reinterpret_cast<const uint8_t*>(Extra.data());
  size_t at = 0;
  while (at + 4 <= Extra.size()) {
    const uint16_t id = Get16(p + at);
    const size_t size = Get16(p + at + 2);
    if (at + 4 + size > Extra.size()) return false;
    if (id == kZip64ExtraId) {
      Start = at;
      Length = 4 + size;
      return true;
    }
    at += 4 + size;
  }
  return false;
}

// The header's own extra field with room left for a ZIP64 field of Needed bytes.
std::string KeptExtra(const TAbZipFileHeader& Header, size_t Needed) {
  std::string extra = Header.ExtraField.substr(0, Header.ExtraFieldLength);
  extra.resize(Header.ExtraFieldLength, '\0');
  if (extra.size() + Needed > 0xFFFF) extra.resize(0xFFFF - Needed);
  return extra;
}

std::string Zip64Block(const std::string& Values) {
  uint8_t head[4];
  Put16(head, kZip64ExtraId);
  Put16(head + 2, static_cast<uint16_t>(Values.size()));
  return std::string(reinterpret_cast<const char*>(head), 4) + Values;
}

}  // namespace

// ---- records ----

void TZip64EndRecord::ReadFrom(TStream& Stream) {
  uint8_t b[kZip64EndRecordSize];
  Stream.ReadBuffer(b, kZip64EndRecordSize);
  if (Get32(b) != Zip64EndRecordSignature) throw EAbZipInvalid();
  VersionMadeBy = Get16(b + 12);
  VersionNeeded = Get16(b + 14);
  DiskNumber = Get32(b + 16);
  StartDiskNumber = Get32(b + 20);
  EntriesOnDisk = Get64(b + 24);
  TotalEntries = Get64(b + 32);
  DirectorySize = Get64(b + 40);
  DirectoryOffset = Get64(b + 48);
}

void TZip64EndRecord::WriteTo(TStream& Stream) const {
  uint8_t b[kZip64EndRecordSize];
  Put32(b, Zip64EndRecordSignature);
  Put64(b + 4, kZip64EndRecordSize - 12);  // the size of what follows this field
  Put16(b + 12, VersionMadeBy);
  Put16(b + 14, VersionNeeded);
  Put32(b + 16, DiskNumber);
  Put32(b + 20, StartDiskNumber);
  Put64(b + 24, EntriesOnDisk);
  Put64(b + 32, TotalEntries);
  Put64(b + 40, DirectorySize);
  Put64(b + 48, DirectoryOffset);
  Stream.WriteBuffer(b, kZip64EndRecordSize);
}

bool TZip64Locator::ReadFrom(TStream& Stream) {
  uint8_t b[kZip64LocatorSize];
  if (Stream.Read(b, kZip64LocatorSize) != kZip64LocatorSize) return false;
  if (Get32(b) != Zip64LocatorSignature) return false;
  EndRecordDisk = Get32(b + 4);
  EndRecordOffset = Get64(b + 8);
  TotalDisks = Get32(b + 16);
  return true;
}

void TZip64Locator::WriteTo(TStream& Stream) const {
  uint8_t b[kZip64LocatorSize];
  Put32(b, Zip64LocatorSignature);
  Put32(b + 4, EndRecordDisk);
  Put64(b + 8, EndRecordOffset);
  Put32(b + 16, TotalDisks);
  Stream.WriteBuffer(b, kZip64LocatorSize);
}

// ---- the extra field ----

bool ApplyZip64Extra(TAbZipFileHeader& Header, int64_t* Offset, uint16_t* Disk) {
  // Runs once per record while a directory loads: the field is searched and cut out in place.
  size_t start = 0, length = 0;
  std::string& extra = Header.ExtraField;
  const std::string_view counted =
      std::string_view(extra).substr(0, std::min<size_t>(extra.size(), Header.ExtraFieldLength));
  if (!FindZip64Block(counted, start, length)) return false;
  extra.resize(counted.size());
  const auto* data = reinterpret_cast<const uint8_t*>(extra.data()) + start + 4;
  const size_t size = length - 4;
  size_t at = 0;
  // Each value is there only when its classic field is all ones, in this order.
  auto take64 = [&](int64_t& Field) {
    if (Field != kAllOnes32 || at + 8 > size) return;
    Field = Signed(Get64(data + at));
    at += 8;
  };
  take64(Header.UncompressedSize);
  take64(Header.CompressedSize);
  if (Offset != nullptr) take64(*Offset);
  if (Disk != nullptr && *Disk == kAllOnes16 && at + 4 <= size) {
    const uint32_t disk = Get32(data + at);
    if (disk > 0xFFFF) throw EAbZipInvalid();  // more volumes than a set can have
    *Disk = static_cast<uint16_t>(disk);
  }
  extra.erase(start, length);
  Header.ExtraFieldLength = static_cast<uint16_t>(extra.size());
  return true;
}

TZip64Out Zip64ForLocal(const TAbZipFileHeader& Header, bool Force) {
  TZip64Out out;
  out.Used = Force || Header.UncompressedSize >= kAllOnes32 || Header.CompressedSize >= kAllOnes32;
  if (!out.Used) {
    out.Extra = KeptExtra(Header, 0);
    out.Uncompressed = static_cast<uint32_t>(Header.UncompressedSize);
    out.Compressed = static_cast<uint32_t>(Header.CompressedSize);
    return out;
  }
  std::string values;
  Append64(values, static_cast<uint64_t>(Header.UncompressedSize));
  Append64(values, static_cast<uint64_t>(Header.CompressedSize));
  const std::string block = Zip64Block(values);
  out.Extra = block + KeptExtra(Header, block.size());
  out.Uncompressed = out.Compressed = static_cast<uint32_t>(kAllOnes32);
  return out;
}

TZip64Out Zip64ForCentral(const TAbZipFileHeader& Header, int64_t Offset) {
  TZip64Out out;
  std::string values;
  auto put = [&](int64_t Value, uint32_t& Classic) {
    if (Value < kAllOnes32) {
      Classic = static_cast<uint32_t>(Value);
      return;
    }
    Classic = static_cast<uint32_t>(kAllOnes32);
    Append64(values, static_cast<uint64_t>(Value));
  };
  put(Header.UncompressedSize, out.Uncompressed);
  put(Header.CompressedSize, out.Compressed);
  put(Offset, out.Offset);
  out.Used = !values.empty();
  if (!out.Used) {
    out.Extra = KeptExtra(Header, 0);
    return out;
  }
  const std::string block = Zip64Block(values);
  out.Extra = block + KeptExtra(Header, block.size());
  return out;
}

// ---- end records ----

bool NeedsZip64End(int64_t Entries, int64_t DirectorySize, int64_t DirectoryOffset) {
  return Entries >= kAllOnes16 || DirectorySize >= kAllOnes32 || DirectoryOffset >= kAllOnes32;
}

int64_t ReadZip64End(TStream& Stream, int64_t EndPosition, TAbZipDirectoryFileFooter& End) {
  if (EndPosition < kZip64LocatorSize) return EndPosition;
  const int64_t locator_at = EndPosition - kZip64LocatorSize;
  TZip64Locator locator;
  if (Stream.Seek(locator_at, soFromBeginning) != locator_at || !locator.ReadFrom(Stream))
    return EndPosition;
  // Where the locator says, or (a stub put in front without adjusting the offsets) right
  // before the locator, where writers put it.
  const int64_t claimed = Signed(locator.EndRecordOffset);
  const int64_t before = locator_at - kZip64EndRecordSize;
  TZip64EndRecord record;
  int64_t found = -1;
  for (const int64_t at : {claimed, before}) {
    if (at < 0 || at > locator_at - kZip64EndRecordSize) continue;
    if (Stream.Seek(at, soFromBeginning) != at) continue;
    try {
      record.ReadFrom(Stream);
    } catch (const EAbZipInvalid&) {
      continue;
    } catch (const EReadError&) {
      continue;
    }
    found = at;
    break;
  }
  // No record where a locator would point: the locator's signature was only bytes of
  // something else (a name or a comment), and the classic record stands alone.
  if (found < 0) return EndPosition;
  if (record.DiskNumber > 0xFFFF || record.StartDiskNumber > 0xFFFF) throw EAbZipInvalid();
  // The ZIP64 values hold, also where the classic ones disagree.
  End.DiskNumber = static_cast<uint16_t>(record.DiskNumber);
  End.StartDiskNumber = static_cast<uint16_t>(record.StartDiskNumber);
  End.EntriesOnDisk = Signed(record.EntriesOnDisk);
  End.TotalEntries = Signed(record.TotalEntries);
  End.DirectorySize = Signed(record.DirectorySize);
  End.DirectoryOffset = Signed(record.DirectoryOffset);
  return found;
}

void WriteZip64End(TStream& Stream, const TAbZipDirectoryFileFooter& End, int64_t EndDiskOffset) {
  TZip64EndRecord record;
  record.DiskNumber = End.DiskNumber;
  record.StartDiskNumber = End.StartDiskNumber;
  record.EntriesOnDisk = static_cast<uint64_t>(End.EntriesOnDisk);
  record.TotalEntries = static_cast<uint64_t>(End.TotalEntries);
  record.DirectorySize = static_cast<uint64_t>(End.DirectorySize);
  record.DirectoryOffset = static_cast<uint64_t>(End.DirectoryOffset);
  record.WriteTo(Stream);
  TZip64Locator locator;
  locator.EndRecordDisk = End.DiskNumber;
  locator.EndRecordOffset = static_cast<uint64_t>(EndDiskOffset);
  locator.TotalDisks = static_cast<uint32_t>(End.DiskNumber) + 1;
  locator.WriteTo(Stream);
}

}  // namespace zipkit
