// Loading a ZIP archive: the end record, then every central directory record into an item.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "support/byte_cursor.h"
#include "support/errors.h"
#include "support/file_system.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "zip/zip64.h"
#include "zip/zip_archive.h"
#include "zip/zip_directory.h"

namespace zipkit {

namespace {

// A read-ahead view of a stream for reading the directory record by record without one system
// call per field. Only reading and seeking; the source is put on the view's position when the
// view goes away.
class TReadAheadStream : public TStream {
 public:
  static constexpr int32_t kBlock = 64 * 1024;

  explicit TReadAheadStream(TStream& Source)
      : source_(Source), size_(Source.Size()), pos_(Source.Position()) {}
  ~TReadAheadStream() override { source_.Seek(pos_, soFromBeginning); }

  int32_t Read(void* Buffer, int32_t Count) override {
    auto* out = static_cast<uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
      if (pos_ < start_ || pos_ >= start_ + fill_) {
        if (!Refill()) break;
      }
      const int32_t n =
          static_cast<int32_t>(std::min<int64_t>(Count - done, start_ + fill_ - pos_));
      std::memcpy(out + done, block_.data() + (pos_ - start_), static_cast<size_t>(n));
      done += n;
      pos_ += n;
    }
    return done;
  }

  int32_t Write(const void*, int32_t) override { return 0; }

  int64_t Seek(int64_t Offset, uint16_t Origin) override {
    int64_t base = 0;
    if (Origin == soFromCurrent)
      base = pos_;
    else if (Origin == soFromEnd)
      base = size_;
    else if (Origin != soFromBeginning)
      return -1;
    if (Offset < -base || Offset > INT64_MAX - base) return -1;
    pos_ = base + Offset;
    return pos_;
  }

 private:
  bool Refill() {
    if (pos_ >= size_) return false;
    block_.resize(kBlock);
    if (source_.Seek(pos_, soFromBeginning) != pos_) return false;
    const int32_t n =
        source_.Read(block_.data(), static_cast<int32_t>(std::min<int64_t>(kBlock, size_ - pos_)));
    if (n <= 0) return false;
    start_ = pos_;
    fill_ = n;
    return true;
  }

  TStream& source_;
  const int64_t size_;
  int64_t pos_;
  int64_t start_ = 0;
  int32_t fill_ = 0;
  std::vector<uint8_t> block_;
};

// How often a disk or image request may hand over a volume without an end record before the
// search for the last volume gives up.
constexpr int kLastVolumeAttempts = 16;

bool IsExecutableStub(const uint8_t Head[4], int32_t Got) {
  if (Got >= 2 && Head[0] == 'M' && Head[1] == 'Z') return true;  // DOS / Windows program
  return Got >= 4 && std::memcmp(Head,
                                 "\x7F"
                                 "ELF",
                                 4) == 0;  // ELF program
}

// When Name is the image of volume Disk of a set of ours (BACKUP.Z03 for disk 3), the archive
// file that is its volume 0 (BACKUP.ZIP); otherwise "".
std::string FirstVolumeOfOurSet(const std::string& Name, uint16_t Disk) {
  std::string image = Name;
  SetSpanExtension(image, Disk);
  const size_t dot = Name.rfind('.');
  if (image != Name || dot == std::string::npos || dot + 1 >= Name.size()) return "";
  const char letter = Name[dot + 1];
  if (letter == 'z') return Name.substr(0, dot) + ".zip";
  if (letter == 'Z') return Name.substr(0, dot) + ".ZIP";
  return "";
}

// The end record's account of the directory against what was read. Its size must agree: a
// directory offset that skips records would hide them from every listing and test. Its entry
// count (16 bits; writers without 64-bit records saturate or wrap it) is taken as a hint where
// records were found, as other readers take it, but a count with no record behind it at all is
// no directory. The one place where both are judged; 64-bit end records come in here too.
void CheckDirectoryAgainstEndRecord(const TAbZipDirectoryFileFooter& End, int64_t Records,
                                    int64_t Bytes) {
  if (End.DirectorySize != Bytes) throw EAbZipInvalid();
  if (Records == 0 && End.TotalEntries != 0) throw EAbZipInvalid();
}

// How far the archive lies behind where its offsets say: a program stub put in front of it
// without adjusting them (cat stub a.zip > sfx.zip). Seen from where the directory really is,
// right before DirectoryEnd: when the recorded offset holds no directory record but the real
// place does, every offset is off by the difference; otherwise 0.
int64_t StubShift(TStream& Stream, const TAbZipDirectoryFileFooter& End, int64_t DirectoryEnd) {
  const int64_t real = DirectoryEnd - End.DirectorySize;
  if (End.TotalEntries == 0 || End.DirectorySize <= 0 || real <= End.DirectoryOffset) return 0;
  // Reads Count bytes at At whole, or says it cannot.
  auto read_at = [&Stream](int64_t At, uint8_t* Buffer, int32_t Count) {
    return At >= 0 && Stream.Seek(At, soFromBeginning) == At && Stream.Read(Buffer, Count) == Count;
  };
  auto holds = [&read_at](int64_t At, uint32_t Signature) {
    uint8_t b[4];
    return read_at(At, b, 4) && TByteReader(b, 4).U32() == Signature;
  };
  if (holds(End.DirectoryOffset, DirectoryHeaderSignature) ||
      !holds(real, DirectoryHeaderSignature))
    return 0;
  const int64_t shift = real - End.DirectoryOffset;
  // The shift must also lead the first entry to its local header: a directory that is only
  // misplaced (its own offset wrong, the entries' right) is no stub's doing.
  uint8_t fixed[kDirectoryHeaderSize];
  if (!read_at(real, fixed, kDirectoryHeaderSize)) return 0;
  TAbZipDirectoryFileHeader first;
  TByteReader in(fixed, sizeof fixed);
  first.ReadFixedPart(in);
  if (first.RelativeOffset != kAllOnes32 &&
      !holds(first.RelativeOffset + shift, LocalHeaderSignature))
    return 0;
  return shift;
}

}  // namespace

void TAbZipArchive::ReadCatalog() {
  if (!Stream) throw EAbNoArchive();  // a failed volume request left no volume open
  const bool is_file = dynamic_cast<TFileStream*>(Stream.get()) != nullptr;
  if (Stream->Size() == 0) {
    // An empty file opened to be written becomes a new archive; opened only to be read, it is
    // no archive at all (it cannot even hold an end record).
    const bool read_only = OpenMode != fmCreate && (OpenMode & 0x3) == fmOpenRead;
    if (read_only && is_file) throw EAbZipInvalid();
    return;
  }
  // A file too short to hold even an end record is no archive, nor a volume of one.
  if (is_file && Stream->Size() < kEndRecordSize) {
    State = stClosed;
    throw EAbZipInvalid();
  }

  uint8_t head[4] = {0, 0, 0, 0};
  Stream->Seek(0, soFromBeginning);
  const int32_t got = Stream->Read(head, 4);
  if (got < 2) throw EReadError();
  SelfExtracting = IsExecutableStub(head, got);
  const bool begins_with_pk = head[0] == 'P' && head[1] == 'K';
  if (is_file) RemovableMedia = IsRemovableDrive(ArchiveName);

  int64_t end_position = LocateEndRecord(*Stream);
  if (end_position == -1) {
    if (!is_file) throw EAbZipBadSpanStream();
    if (!begins_with_pk) {
      State = stClosed;
      throw EAbZipInvalid();
    }
    // A volume of a spanned set whose end record lies on another volume: ask for the last one.
    for (int attempt = 0; end_position == -1; ++attempt) {
      if (attempt == kLastVolumeAttempts) throw EAbFileNotFound();
      OpenSpannedVolume(-1);
      end_position = LocateEndRecord(*Stream);
    }
    Spanned = true;
  }

  EndRecord->ReadFrom(*Stream);
  // The directory ends where the ZIP64 end record begins, or at the end record.
  const int64_t directory_end = ReadZip64End(*Stream, end_position, *EndRecord);
  CurrentDisk = EndRecord->DiskNumber;
  if (!Spanned && EndRecord->DiskNumber > 0) {
    // The file holds the end record of a later volume: the last volume of a split set of
    // another tool, whose other volumes are named .z01, .z02, ...
    if (!is_file) throw EAbZipBadSpanStream();
    Spanned = true;
    FirstVolumeName = FirstVolumeOfOurSet(ArchiveName, EndRecord->DiskNumber);
    if (FirstVolumeName.empty()) {
      SplitNaming = true;
      LastVolume = EndRecord->DiskNumber;
    }
  }
  if (Spanned && EndRecord->StartDiskNumber != EndRecord->DiskNumber) {
    if (EndRecord->StartDiskNumber > EndRecord->DiskNumber) throw EAbZipInvalid();
    CurrentDisk = EndRecord->StartDiskNumber;
    OpenSpannedVolume(CurrentDisk);
  }
  const int64_t shift = Spanned ? 0 : StubShift(*Stream, *EndRecord, directory_end);
  EndRecord->DirectoryOffset += shift;
  if (EndRecord->DirectoryOffset < 0 ||
      Stream->Seek(EndRecord->DirectoryOffset, soFromBeginning) != EndRecord->DirectoryOffset)
    throw EReadError();

  ReadDirectory(directory_end, shift);

  bool abort = false;
  ReportArchiveProgress(100, abort);
  Modified = false;
}

void TAbZipArchive::ReportRecordLoaded(int32_t Count) {
  bool abort = false;
  ReportArchiveProgress(PercentOf(Count, EndRecord->TotalEntries), abort);
  if (abort) {
    State = stClosed;
    throw EAbUserAbort();
  }
}

bool TAbZipArchive::ReadDirectoryImage(int64_t EndPosition, int64_t Shift) {
  const int64_t start = Stream->Position();
  int64_t lowest_offset = INT64_MAX;
  auto directory = TZipDirectory::Read(
      *Stream, EndPosition, Shift, [&](const TAbZipDirectoryFileHeader& Record) {
        const int64_t offset = Record.RelativeOffset + Shift;
        if (SelfExtracting && offset >= 0) lowest_offset = std::min(lowest_offset, offset);
      });
  if (!directory) {
    Stream->Seek(start, soFromBeginning);
    return false;
  }
  // The progress of a directory that then fails the long way is reported by the long way only.
  for (int32_t count = 1; count <= directory->Count(); ++count) ReportRecordLoaded(count);
  CheckDirectoryAgainstEndRecord(*EndRecord, directory->Count(), EndPosition - start);
  if (SelfExtracting && lowest_offset != INT64_MAX) StubLength = lowest_offset;
  Directory = std::move(directory);
  return true;
}

void TAbZipArchive::LoadDirectoryItems() {
  if (!Directory) return;
  Items.Reserve(Directory->Count());
  for (int32_t i = 0; i < Directory->Count(); ++i) {
    auto item = std::make_unique<TAbZipItem>();
    Directory->Load(i, *item);
    Items.Append(item.get());
    item.release()->PendingAction = iaUnchanged;
  }
  Directory.reset();
}

void TAbZipArchive::ReadDirectory(int64_t EndPosition, int64_t Shift) {
  // A directory that fails as one image is read again from the stream, record by record, so
  // that the archive fails as it always has.
  if (KeepDirectory && !Spanned && ReadDirectoryImage(EndPosition, Shift)) return;
  int64_t lowest_offset = INT64_MAX;
  const uint16_t last_disk = EndRecord->DiskNumber;
  const int64_t total = EndRecord->TotalEntries;
  int32_t count = 0;
  int64_t bytes = 0;  // directory bytes read, over every volume
  // The claimed count is only a hint, and no more records fit than the bytes left allow: none
  // when the directory's offset lies past the end (a seek there succeeds on a file).
  const int64_t left = std::max<int64_t>(0, Stream->Size() - Stream->Position());
  Items.Reserve(static_cast<int32_t>(
      std::clamp<int64_t>(std::min(total, left / kDirectoryHeaderSize), 0, INT32_MAX)));
  auto reader = std::make_unique<TReadAheadStream>(*Stream);
  int64_t volume_start = reader->Position();
  while (!(CurrentDisk == last_disk && reader->Position() == EndPosition)) {
    if (Spanned && reader->Position() >= reader->Size()) {
      // This volume is used up; the directory goes on at the start of the next one, which
      // must not lie beyond the volume of the end record.
      if (CurrentDisk >= last_disk) throw EAbZipInvalid();
      bytes += reader->Position() - volume_start;
      reader.reset();
      ++CurrentDisk;
      OpenSpannedVolume(CurrentDisk);
      reader = std::make_unique<TReadAheadStream>(*Stream);
      volume_start = reader->Position();
    }
    auto item = std::make_unique<TAbZipItem>();
    item->LoadFromDirectory(*reader);
    item->SetLocalHeaderOffset(item->LocalHeaderOffset() + Shift);
    if (SelfExtracting && item->LocalHeaderOffset() >= 0)
      lowest_offset = std::min(lowest_offset, item->LocalHeaderOffset());
    Items.Append(item.get());
    item.release()->PendingAction = iaUnchanged;
    ReportRecordLoaded(++count);
  }
  bytes += reader->Position() - volume_start;
  CheckDirectoryAgainstEndRecord(*EndRecord, count, bytes);
  if (SelfExtracting && lowest_offset != INT64_MAX) StubLength = lowest_offset;
}

}  // namespace zipkit
