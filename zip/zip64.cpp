#include "zip/zip64.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "support/byte_cursor.h"
#include "support/errors.h"
#include "zip/zip_extra_field.h"
#include "zip/zip_records.h"

namespace zipkit {

namespace {

// A value of the ZIP64 records as the engine's signed 64-bit fields hold it; values past that
// range cannot describe anything a stream holds.
int64_t Signed(uint64_t v) {
  if (v > static_cast<uint64_t>(INT64_MAX)) throw EAbZipInvalid();
  return static_cast<int64_t>(v);
}

// The header's own extra field with room left for a ZIP64 field of Needed bytes.
std::string KeptExtra(const TAbZipFileHeader& Header, size_t Needed) {
  std::string extra = Header.ExtraField.substr(0, Header.ExtraFieldLength);
  extra.resize(Header.ExtraFieldLength, '\0');
  if (extra.size() + Needed > 0xFFFF) extra.resize(0xFFFF - Needed);
  return extra;
}

}  // namespace

// ---- records ----

void TZip64EndRecord::ReadFrom(TStream& Stream) {
  uint8_t fixed[kZip64EndRecordSize];
  TByteReader in = ReadRecordPart(Stream, fixed, kZip64EndRecordSize);
  if (in.U32() != Zip64EndRecordSignature) throw EAbZipInvalid();
  in.Skip(8);  // the size of the record's rest: the extensible data is not read
  VersionMadeBy = in.U16();
  VersionNeeded = in.U16();
  DiskNumber = in.U32();
  StartDiskNumber = in.U32();
  EntriesOnDisk = in.U64();
  TotalEntries = in.U64();
  DirectorySize = in.U64();
  DirectoryOffset = in.U64();
}

void TZip64EndRecord::WriteTo(TStream& Stream) const {
  std::string record;
  record.reserve(kZip64EndRecordSize);
  TByteWriter(record)
      .U32(Zip64EndRecordSignature)
      .U64(kZip64EndRecordSize - 12)  // the size of what follows this field
      .U16(VersionMadeBy)
      .U16(VersionNeeded)
      .U32(DiskNumber)
      .U32(StartDiskNumber)
      .U64(EntriesOnDisk)
      .U64(TotalEntries)
      .U64(DirectorySize)
      .U64(DirectoryOffset);
  WriteRecord(Stream, record);
}

bool TZip64Locator::ReadFrom(TStream& Stream) {
  uint8_t fixed[kZip64LocatorSize];
  if (Stream.Read(fixed, kZip64LocatorSize) != kZip64LocatorSize) return false;
  TByteReader in(fixed, sizeof fixed);
  if (in.U32() != Zip64LocatorSignature) return false;
  EndRecordDisk = in.U32();
  EndRecordOffset = in.U64();
  TotalDisks = in.U32();
  return true;
}

void TZip64Locator::WriteTo(TStream& Stream) const {
  std::string record;
  record.reserve(kZip64LocatorSize);
  TByteWriter(record)
      .U32(Zip64LocatorSignature)
      .U32(EndRecordDisk)
      .U64(EndRecordOffset)
      .U32(TotalDisks);
  WriteRecord(Stream, record);
}

// ---- the extra field ----

bool ApplyZip64Extra(TAbZipFileHeader& Header, int64_t* Offset, uint16_t* Disk) {
  // Runs once per record while a directory loads: the field is searched and cut out in place.
  std::string& extra = Header.ExtraField;
  const std::string_view counted =
      std::string_view(extra).substr(0, std::min<size_t>(extra.size(), Header.ExtraFieldLength));
  const std::optional<TExtraBlock> block = FindExtraBlock(counted, kZip64ExtraId);
  if (!block) return false;
  const size_t start = block->Offset, length = block->Length();
  extra.resize(counted.size());
  TByteReader in(std::string_view(extra).substr(start + kExtraBlockHeaderSize, block->Data.size()));
  // Each value is there only when its classic field is all ones, in this order.
  auto take64 = [&in](int64_t& Field) {
    if (Field != kAllOnes32 || in.Remaining() < 8) return;
    Field = Signed(in.U64());
  };
  take64(Header.UncompressedSize);
  take64(Header.CompressedSize);
  if (Offset != nullptr) take64(*Offset);
  if (Disk != nullptr && *Disk == kAllOnes16 && in.Remaining() >= 4) {
    const uint32_t disk = in.U32();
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
  TByteWriter(values)
      .U64(static_cast<uint64_t>(Header.UncompressedSize))
      .U64(static_cast<uint64_t>(Header.CompressedSize));
  const std::string block = ExtraBlock(kZip64ExtraId, values);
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
    TByteWriter(values).U64(static_cast<uint64_t>(Value));
  };
  put(Header.UncompressedSize, out.Uncompressed);
  put(Header.CompressedSize, out.Compressed);
  put(Offset, out.Offset);
  out.Used = !values.empty();
  if (!out.Used) {
    out.Extra = KeptExtra(Header, 0);
    return out;
  }
  const std::string block = ExtraBlock(kZip64ExtraId, values);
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
