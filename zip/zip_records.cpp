#include "zip/zip_records.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/byte_cursor.h"
#include "support/errors.h"
#include "zip/zip64.h"

namespace zipkit {

namespace {

// Reads the variable parts of a record (name, extra field, comment: at most 65535 bytes each, so
// never a large allocation) in one call, as they lie one behind the other.
void ReadVariableParts(TStream& Stream,
                       std::initializer_list<std::pair<std::string*, uint16_t>> Parts) {
  size_t total = 0;
  for (const auto& [bytes, length] : Parts) total += length;
  std::string all(total, '\0');
  Stream.ReadBuffer(all.data(), static_cast<int32_t>(total));
  size_t at = 0;
  for (const auto& [bytes, length] : Parts) {
    bytes->assign(all, at, length);
    at += length;
  }
}

// The bytes of Text up to its first zero byte, cut to what a 16-bit length can count.
std::string UpToZero(const std::string& Text) {
  std::string s = Text.substr(0, Text.find('\0'));
  if (s.size() > 0xFFFF) s.resize(0xFFFF);
  return s;
}

// A length field that disagrees with its bytes writes what the field says, zero-padded, so that
// the record stays readable.
void PutPadded(TByteWriter& Out, const std::string& Bytes, uint16_t Length) {
  const std::string_view kept = std::string_view(Bytes).substr(0, Length);
  Out.Bytes(kept).Zeros(Length - kept.size());
}

}  // namespace

TByteReader ReadRecordPart(TStream& Stream, uint8_t* Buffer, int32_t Size) {
  Stream.ReadBuffer(Buffer, Size);
  return TByteReader(Buffer, static_cast<size_t>(Size));
}

void WriteRecord(TStream& Stream, const std::string& Record) {
  Stream.WriteBuffer(Record.data(), static_cast<int32_t>(Record.size()));
}

// ---- TAbZipFileHeader ----

uint8_t TAbZipFileHeader::ImplodeDictionary() const {
  if (Method() != 6) return 0;
  return (GeneralPurposeBitFlag & kFlagImplode8K) ? 2 : 1;
}

uint8_t TAbZipFileHeader::ImplodeTrees() const {
  if (Method() != 6) return 0;
  return (GeneralPurposeBitFlag & kFlagImplode3Trees) ? 3 : 2;
}

void TAbZipFileHeader::SetFileName(const std::string& Text) {
  FileName = UpToZero(Text);
  FileNameLength = static_cast<uint16_t>(FileName.size());
}

void TAbZipFileHeader::SetExtraField(const std::string& Text) {
  ExtraField = UpToZero(Text);
  ExtraFieldLength = static_cast<uint16_t>(ExtraField.size());
}

// Both headers hold these fields in this order, from the version needed to extract to the
// extra field's length.
void TAbZipFileHeader::ReadSharedFields(TByteReader& In) {
  VersionNeededToExtract = In.U16();
  GeneralPurposeBitFlag = In.U16();
  CompressionMethod = In.U16();
  LastModFileTime = In.U16();
  LastModFileDate = In.U16();
  CRC32 = In.U32();
  CompressedSize = In.U32();
  UncompressedSize = In.U32();
  FileNameLength = In.U16();
  ExtraFieldLength = In.U16();
}

void TAbZipFileHeader::WriteSharedFields(TByteWriter& Out, const TZip64Out& Z) const {
  Out.U16(Z.Used ? std::max(VersionNeededToExtract, kZip64Version) : VersionNeededToExtract)
      .U16(GeneralPurposeBitFlag)
      .U16(CompressionMethod)
      .U16(LastModFileTime)
      .U16(LastModFileDate)
      .U32(CRC32)
      .U32(Z.Compressed)
      .U32(Z.Uncompressed)
      .U16(FileNameLength)
      .U16(static_cast<uint16_t>(Z.Extra.size()));
}

// ---- TAbZipLocalFileHeader ----

void TAbZipLocalFileHeader::ReadFrom(TStream& Stream) {
  uint8_t fixed[kLocalHeaderSize];
  TByteReader in = ReadRecordPart(Stream, fixed, kLocalHeaderSize);
  Signature = in.U32();
  ReadSharedFields(in);
  ReadVariableParts(Stream, {{&FileName, FileNameLength}, {&ExtraField, ExtraFieldLength}});
  if (!HasValidSignature()) throw EAbZipInvalid();
  Zip64 = ApplyZip64Extra(*this, nullptr, nullptr);
}

int64_t TAbZipLocalFileHeader::WrittenLength() const {
  return kLocalHeaderSize + FileNameLength + Zip64ForLocal(*this, Zip64).Extra.size();
}

void TAbZipLocalFileHeader::WriteTo(TStream& Stream) const {
  const TZip64Out z = Zip64ForLocal(*this, Zip64);
  std::string record;
  record.reserve(kLocalHeaderSize + FileNameLength + z.Extra.size());
  TByteWriter out(record);
  out.U32(ExpectedSignature);
  WriteSharedFields(out, z);
  PutPadded(out, FileName, FileNameLength);
  out.Bytes(z.Extra);
  WriteRecord(Stream, record);
}

// ---- TAbZipDirectoryFileHeader ----

void TAbZipDirectoryFileHeader::ReadFixedPart(TByteReader& In) {
  Signature = In.U32();
  VersionMadeBy = In.U16();
  ReadSharedFields(In);
  FileCommentLength = In.U16();
  DiskNumberStart = In.U16();
  InternalFileAttributes = In.U16();
  ExternalFileAttributes = In.U32();
  RelativeOffset = In.U32();
}

void TAbZipDirectoryFileHeader::ReadFrom(TStream& Stream) {
  uint8_t fixed[kDirectoryHeaderSize];
  TByteReader in = ReadRecordPart(Stream, fixed, kDirectoryHeaderSize);
  ReadFixedPart(in);
  ReadVariableParts(Stream, {{&FileName, FileNameLength},
                            {&ExtraField, ExtraFieldLength},
                            {&FileComment, FileCommentLength}});
  CheckWholeRecord();
}

void TAbZipDirectoryFileHeader::ReadFrom(TByteReader& In) {
  ReadFixedPart(In);
  FileName = In.Bytes(FileNameLength);
  ExtraField = In.Bytes(ExtraFieldLength);
  FileComment = In.Bytes(FileCommentLength);
  CheckWholeRecord();
}

void TAbZipDirectoryFileHeader::CheckWholeRecord() {
  if (!HasValidSignature()) throw EAbZipInvalid();
  Zip64 = ApplyZip64Extra(*this, &RelativeOffset, &DiskNumberStart);
}

int64_t TAbZipDirectoryFileHeader::WrittenLength() const {
  return kDirectoryHeaderSize + FileNameLength + FileCommentLength +
         Zip64ForCentral(*this, RelativeOffset).Extra.size();
}

void TAbZipDirectoryFileHeader::WriteTo(TStream& Stream) const {
  const TZip64Out z = Zip64ForCentral(*this, RelativeOffset);
  std::string record;
  record.reserve(kDirectoryHeaderSize + FileNameLength + z.Extra.size() + FileCommentLength);
  TByteWriter out(record);
  out.U32(ExpectedSignature).U16(VersionMadeBy);
  WriteSharedFields(out, z);
  out.U16(FileCommentLength)
      .U16(DiskNumberStart)
      .U16(InternalFileAttributes)
      .U32(ExternalFileAttributes)
      .U32(z.Offset);
  PutPadded(out, FileName, FileNameLength);
  out.Bytes(z.Extra);
  PutPadded(out, FileComment, FileCommentLength);
  WriteRecord(Stream, record);
}

// ---- TAbZipDirectoryFileFooter ----

void TAbZipDirectoryFileFooter::ReadFrom(TStream& Stream) {
  uint8_t fixed[kEndRecordSize];
  TByteReader in = ReadRecordPart(Stream, fixed, kEndRecordSize);
  Signature = in.U32();
  DiskNumber = in.U16();
  StartDiskNumber = in.U16();
  EntriesOnDisk = in.U16();
  TotalEntries = in.U16();
  DirectorySize = in.U32();
  DirectoryOffset = in.U32();
  ZipfileCommentLength = in.U16();
  ReadVariableParts(Stream, {{&ZipfileComment, ZipfileCommentLength}});
  if (!HasValidSignature()) throw EAbZipInvalid();
}

void TAbZipDirectoryFileFooter::WriteTo(TStream& Stream) const {
  std::string record;
  record.reserve(kEndRecordSize + ZipfileCommentLength);
  TByteWriter out(record);
  // Values too large for a field are all ones here; the ZIP64 end record holds them.
  out.U32(ExpectedSignature)
      .U16(DiskNumber)
      .U16(StartDiskNumber)
      .U16(static_cast<uint16_t>(std::min<int64_t>(EntriesOnDisk, kAllOnes16)))
      .U16(static_cast<uint16_t>(std::min<int64_t>(TotalEntries, kAllOnes16)))
      .U32(static_cast<uint32_t>(std::min(DirectorySize, kAllOnes32)))
      .U32(static_cast<uint32_t>(std::min(DirectoryOffset, kAllOnes32)))
      .U16(ZipfileCommentLength);
  PutPadded(out, ZipfileComment, ZipfileCommentLength);
  WriteRecord(Stream, record);
}

void TAbZipDirectoryFileFooter::SetZipfileComment(const std::string& Text) {
  ZipfileComment = UpToZero(Text);
  ZipfileCommentLength = static_cast<uint16_t>(ZipfileComment.size());
}

// ---- TAbZipDataDescriptor ----

void TAbZipDataDescriptor::WriteTo(TStream& Stream) const {
  std::string record;
  TByteWriter out(record);
  out.U32(CRC32);
  if (Wide)
    out.U64(static_cast<uint64_t>(CompressedSize)).U64(static_cast<uint64_t>(UncompressedSize));
  else
    out.U32(static_cast<uint32_t>(CompressedSize)).U32(static_cast<uint32_t>(UncompressedSize));
  WriteRecord(Stream, record);
}

// ---- LocateEndRecord ----
//
// The search steps back from the end of the stream 28 bytes at a time, each step looking at a
// window of 32 bytes (28 for the first), and takes the earliest signature of the first window
// that holds one. Scanning each position once, that is: find the last signature of the stream,
// then the earliest one in the same 28-byte step. The stream is read backwards in large blocks.

namespace {

constexpr int32_t kStep = 28;
constexpr int32_t kSearchBlock = 1 << 20;
constexpr uint8_t kEndSig[4] = {0x50, 0x4B, 0x05, 0x06};

// Reads [Start, Start + Count) into Buffer; returns the bytes read (fewer at a short read).
int32_t ReadAt(TStream& Stream, int64_t Start, uint8_t* Buffer, int32_t Count) {
  if (Stream.Seek(Start, soFromBeginning) != Start) return 0;
  int32_t got = 0;
  while (got < Count) {
    const int32_t n = Stream.Read(Buffer + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Offset of the last signature that lies wholly within Data[0, Count), or -1. Candidates are
// found by their rarest byte, the last one (0x06).
int32_t LastSignature(const uint8_t* Data, int32_t Count) {
  int32_t last = -1;
  int32_t from = 3;
  while (from < Count) {
    const void* hit = std::memchr(Data + from, kEndSig[3], static_cast<size_t>(Count - from));
    if (hit == nullptr) break;
    const int32_t at = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - Data);
    if (std::memcmp(Data + at - 3, kEndSig, 4) == 0) last = at - 3;
    from = at + 1;
  }
  return last;
}

}  // namespace

int64_t LocateEndRecord(TStream& Stream) {
  const int64_t size = Stream.Size();
  if (size < 4) return -1;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(size, kSearchBlock + 3)));

  // The last signature of the stream: blocks from the end, each overlapping the next by three
  // bytes so that a signature across their border is seen.
  int64_t found = -1;
  int64_t end = size;
  while (found < 0 && end >= 4) {
    const int64_t start = std::max<int64_t>(0, end - kSearchBlock);
    const int32_t got = ReadAt(Stream, start, buffer.data(), static_cast<int32_t>(end - start));
    const int32_t at = LastSignature(buffer.data(), got);
    if (at >= 0) found = start + at;
    if (start == 0) break;
    end = start + 3;
  }
  if (found < 0) return -1;

  // The earliest signature within the same step as the last one.
  const int64_t back = size - found;
  const int64_t step = back <= kStep ? 1 : (back + kStep - 1) / kStep;
  const int64_t low = std::max<int64_t>(0, size - kStep * step);
  if (low < found) {
    uint8_t window[kStep + 3];
    const int32_t got = ReadAt(Stream, low, window, static_cast<int32_t>(found - low + 3));
    for (int32_t i = 0; i + 4 <= got; ++i) {
      if (std::memcmp(window + i, kEndSig, 4) == 0) {
        found = low + i;
        break;
      }
    }
  }
  Stream.Seek(found, soFromBeginning);
  return found;
}

}  // namespace zipkit
