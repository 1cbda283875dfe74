#include "unzip/extract.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "host/exceptions.h"
#include "host/host.h"
#include "support/bit_bucket.h"
#include "support/errors.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "unzip/aes_decoder.h"
#include "unzip/decode_ahead.h"
#include "unzip/decoders.h"
#include "unzip/extract_link.h"
#include "unzip/unzip_helper.h"
#include "zip/zdecoder.h"
#include "zip/zip64.h"
#include "zip/zip_aes.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"
#include "zip/zip_methods.h"
#include "zip/zip_unix_fields.h"

namespace zipkit {

namespace {

// The most a ZIP method expands (deflate: 258 bytes from two bits and a bit more). A memory
// target is sized in advance only for a size that the packed data can honestly give (stored
// data gives itself), and never by more than kMaxHeadStart, so that a lying header cannot make
// it allocate gigabytes: beyond that it grows with the output that really arrives.
constexpr int64_t kMaxExpansion = 1032;
constexpr int64_t kMaxHeadStart = 64 << 20;
// An AES entry this large has its authentication code computed on a thread of its own (when
// the extraction may use more than one): starting the thread costs less than the overlap wins.
constexpr int64_t kBackgroundAuthenticationSize = 1 << 20;

bool IsFileStream(const TStream* S) { return dynamic_cast<const TFileStream*>(S) != nullptr; }

// Makes the archive's stream hold `Disk` of a spanned set.
void OpenVolume(TAbZipArchive& Archive, uint16_t Disk) {
  // After a failed change the archive holds no stream; opening the volume anew is fine then.
  if (Archive.Stream && !IsFileStream(Archive.Stream.get())) throw EAbZipBadSpanStream();
  Archive.OpenSpannedVolume(Disk);
}

void ChangeToItemVolume(TAbZipArchive& Archive, const TAbZipItem& Item) {
  if (!Archive.Spanned) {
    if (!Archive.Stream) throw EAbReadError();
    return;
  }
  if (Item.StartDisk() == Archive.CurrentDisk && Archive.Stream) return;
  Archive.CurrentDisk = Item.StartDisk();
  OpenVolume(Archive, Item.StartDisk());
}

// Reads the local header of Item; the stream is left on the first byte of its data.
void ReadLocalHeader(TAbZipArchive& Archive, const TAbZipItem& Item,
                     TAbZipLocalFileHeader& Header) {
  TStream& in = *Archive.Stream;
  if (in.Seek(Item.LocalHeaderOffset(), soFromBeginning) != Item.LocalHeaderOffset())
    throw EAbReadError();
  Header.ReadFrom(in);
}

void DeleteDecoder(TAbZDecoder* D) { delete D; }

// The AES field of an entry of method 99: from the central record, else the local header.
std::optional<TZipAesExtra> AesExtraOf(const TAbZipItem& Item, const TAbZipLocalFileHeader* Local) {
  if (Item.DirectoryRecord.CompressionMethod != kMethodAes) return std::nullopt;
  auto extra = TZipAesExtra::Find(Item.DirectoryRecord.ExtraField);
  if (!extra && Local) extra = TZipAesExtra::Find(Local->ExtraField);
  return extra;
}

// An entry is refused for what it really needs, never for the version number it records: the
// strong encryption scheme needs a newer reader, and its method (for AES, the method inside)
// needs a decoder in this build. ZIP64 entries are read: their sizes come from the ZIP64 field.
void CheckExtractable(const TAbZipItem& Item, const TAbZipLocalFileHeader* Local) {
  if (Item.Flags() & kFlagStrongEncryption) throw EAbZipVersion();
  const uint16_t method = Item.DirectoryRecord.CompressionMethod;
  if (method != kMethodAes) {
    DecoderFor(method);
    return;
  }
  const auto aes = AesExtraOf(Item, Local);
  if (!aes || AesSaltSize(aes->Strength) == 0 || aes->Method == kMethodAes)
    throw EAbZipUnsupportedMethod(kMethodAes, ZipMethodName(kMethodAes));
  DecoderFor(aes->Method);
}

}  // namespace

std::string SafeRelativePath(const std::string& Name) {
  std::string path = Name;
  ToBackslashes(path);
  // A drive letter ("C:" or "C:\").
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.erase(0, 2);
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    // "", "." and "..", and on Windows also any part of dots and blanks only (the file system
    // trims trailing dots and blanks, so "... " would be "..").
    if (part.find_first_not_of(". ") == std::string::npos) continue;
    // A colon inside a part would name a drive or a stream on Windows.
    for (char& c : part)
      if (c == ':') c = '_';
    if (!out.empty()) out += '\\';
    out += part;
  }
  // A folder entry keeps its trailing separator, so that it still names a folder.
  if (!out.empty() && !path.empty() && path.back() == '\\') out += '\\';
  return out;
}

namespace {

// The item decoded here and now, on the calling thread. Local: its local header when the caller
// has read it already, the archive's stream standing right behind it.
void DecodeZipItemToStream(TAbZipArchive& Archive, TAbZipItem& Item, TStream* OutStream,
                           const TAbZipLocalFileHeader* Local = nullptr) {
  if (OutStream == nullptr) throw EAbBadStream();
  CheckExtractable(Item, nullptr);
  // All ones in a size field hands the size to a ZIP64 field; an entry without one needs what
  // this reader cannot give it.
  const TAbZipDirectoryFileHeader& record = Item.DirectoryRecord;
  if (!record.Zip64 &&
      (record.CompressedSize == kAllOnes32 || record.UncompressedSize == kAllOnes32))
    throw EAbZipVersion();
  TAbZipLocalFileHeader read;
  if (Local == nullptr) {
    ChangeToItemVolume(Archive, Item);
    ReadLocalHeader(Archive, Item, read);
    Local = &read;
  }
  const TAbZipLocalFileHeader& header = *Local;
  const std::optional<TZipAesExtra> aes = AesExtraOf(Item, &header);
  if (Item.DirectoryRecord.CompressionMethod == kMethodAes) CheckExtractable(Item, &header);

  auto* memory = dynamic_cast<TMemoryStream*>(OutStream);
  bool sized_ahead = false;
  if (memory) {
    // The packed bytes that can really be there: at most what the archive holds behind the
    // header (a spanned item may hold less; sizing is only a head start).
    TStream& in = *Archive.Stream;
    const int64_t available = std::max<int64_t>(in.Size() - in.Position(), 0);
    const int64_t packed = std::min<int64_t>(std::max<int64_t>(Item.PackedSize(), 0), available);
    const int64_t honest = Item.Method() == 0 ? packed : kMaxExpansion * packed + 65536;
    if (Item.UnpackedSize() >= 0 && Item.UnpackedSize() <= std::min(honest, kMaxHeadStart)) {
      memory->SetSize(Item.UnpackedSize());
      sized_ahead = true;
    }
  }

  TAbZDecoder* decoder = nullptr;
  std::unique_ptr<TAbAesDecoder> aes_decoder;
  if (aes) {
    aes_decoder = std::make_unique<TAbAesDecoder>(*aes, Archive.Stream);
    aes_decoder->Password = Archive.Password;
    aes_decoder->NeedPassword = Archive.OnNeedPassword;
    aes_decoder->Retries = Archive.PasswordRetries;
    aes_decoder->BackgroundAuthentication =
        Archive.ExtractionThreads > 1 && Item.PackedSize() >= kBackgroundAuthenticationSize;
  } else if (Item.Encrypted()) {
    Item.Decoder = TAbZDecoderPtr(
        new TAbZDecoder(Archive.Password, Archive.Stream, Item.Checksum(), true), DeleteDecoder);
    decoder = Item.Decoder.get();
    decoder->NeedPassword = Archive.OnNeedPassword;
    decoder->Password = Archive.Password;
    decoder->Retries = Archive.PasswordRetries;
    // Streaming encoders know no CRC-32 before the data and check against the file time.
    if (Item.Flags() & kFlagDataDescriptor) decoder->SetTimeCheck(Item.FileTime());
  }

  TEntryShape shape = ShapeOf(Item);
  if (aes) shape.Method = aes->Method;
  TAbUnzipHelper helper(Archive.Stream, *OutStream, shape);
  if (decoder) {
    helper.CheckHeader = [decoder] {
      decoder->CheckHeader();
      return TAbZDecoder::kHeaderSize;
    };
    helper.DecryptBuffer = [decoder](uint8_t* Buffer, int32_t Count) {
      decoder->DecryptBuffer(Buffer, Count);
    };
  }
  if (aes_decoder) {
    TAbAesDecoder* d = aes_decoder.get();
    helper.CheckHeader = [d] { return d->CheckHeader(); };
    helper.DecryptBuffer = [d](uint8_t* Buffer, int32_t Count) { d->DecryptBuffer(Buffer, Count); };
    helper.TrailerSize = kAesCodeSize;
    helper.CheckTrailer = [d](const uint8_t* Code) { d->CheckCode(Code); };
  }
  if (Archive.Spanned) {
    // Counted before the change, as ChangeToItemVolume does: a failed change leaves the archive
    // on the volume it was after.
    helper.NextVolume = [&Archive] { OpenVolume(Archive, ++Archive.CurrentDisk); };
  }
  helper.ProgressHook = Archive.CurrentItemProgress;
  const uint32_t crc = helper.Decompress();
  // AE-2 entries record no CRC-32; their authentication code has been checked instead.
  const bool crc_recorded = !aes || aes->Version != 2;
  if (crc_recorded && crc != Item.Checksum()) throw EAbZipBadCRC();
  // The output passed its CRC-32 but may be shorter than the size declared: the head start
  // must not leave zeros behind it.
  if (sized_ahead && memory->Size() > memory->Position()) memory->SetSize(memory->Position());
}

}  // namespace

void ExtractZipItemToStream(TAbZipArchive& Archive, TAbZipItem& Item, TStream* OutStream) {
  if (OutStream == nullptr) throw EAbBadStream();
  if (!TakeDecodedAhead(Archive, Item, OutStream)) DecodeZipItemToStream(Archive, Item, OutStream);
}

TFileStamp FileStampOf(const TAbZipItem& Item) {
  return {(static_cast<uint32_t>(Item.FileDate()) << 16) | Item.FileTime(), Item.Attributes(),
          Item.MadeByVersion()};
}

void ApplyFileStamp(TFileStream& File, const TFileStamp& Stamp) {
  host::FileSetDate(File, Stamp.DosDateTime);
  const uint32_t mode = Stamp.Attributes >> 16;
  if ((Stamp.MadeBy >> 8) == kHostUnix && mode != 0) {
    // A symbolic link entry written as a plain file holding the link's text gets plain
    // permissions.
    const bool link = (mode & kUnixTypeMask) == kUnixSymlink;
    host::FileSetUnixMode(File, link ? 0644u : (mode & 0777u) | 0400u);
    return;
  }
  host::FileSetAttr(File, static_cast<int32_t>(Stamp.Attributes));
}

namespace {

[[noreturn]] void CannotCreate(const std::string& Path) {
  throw EFCreateError("Cannot create file " + Path);
}

// Makes the folder of an output file. Folders that were there (links the user made among them)
// are taken as they are; those that extraction makes are remembered, and whenever a later file
// goes below one of them it must still be a folder itself: a link put there since is not
// followed.
void PrepareFolder(TAbZipArchive& Archive, const std::string& Folder, const std::string& Path) {
  if (!Folder.empty() && !FolderExists(Folder)) {
    if (!Archive.ExtractOptions.Contains(eoCreateDirs)) throw EAbNoSuchDirectory();
    std::vector<std::string> created;
    MakeFolderPath(host::ExpandFileName(Folder), &created);
    Archive.ExtractedFolders.insert(created.begin(), created.end());
  }
  if ((Archive.ExtractedFolders.empty() && Archive.ExtractedLinks.empty()) || Folder.empty())
    return;
  const std::string full = host::ExpandFileName(Folder);
  for (size_t end = full.find('\\', 1);; end = full.find('\\', end + 1)) {
    const std::string level = full.substr(0, end);
    if (Archive.ExtractedLinks.count(level) != 0 ||
        (Archive.ExtractedFolders.count(level) != 0 && !host::IsRealFolder(level)))
      CannotCreate(Path);
    if (end == std::string::npos) break;
  }
}

}  // namespace

std::string ExtractTarget(const std::string& Base, const std::string& Name, bool RestorePath) {
  std::string name = Name;
  ToBackslashes(name);
  std::string path = Base;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + (RestorePath ? SafeRelativePath(name) : NamePart(name));
}

void ExtractZipItemToFile(TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Name) {
  std::string path =
      ExtractTarget(Archive.BaseDirectory(), Name, Archive.ExtractOptions.Contains(eoRestorePath));

  std::string folder = FolderPart(path);
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  PrepareFolder(Archive, folder, path);

  // A file or a link (dangling or not) in the way is replaced only when overwriting is allowed;
  // it is never written through.
  bool confirm = true;
  const bool taken = host::NameTaken(path);
  if (taken && !host::IsRealFolder(path) && Archive.OnConfirmOverwrite)
    Archive.OnConfirmOverwrite(path, confirm);
  if (!confirm) return;

  // A folder entry names no file; a read-only file stays; and the archive being read is never
  // written over (an entry named like it, extracted beside it). A name that was free (and was
  // asked about by no one, so it is still the same name) holds neither.
  if (NamePart(path).empty()) CannotCreate(path);
  if (taken) {
    if (!host::FileReplaceable(path)) CannotCreate(path);
    if (auto* archive_file = dynamic_cast<TFileStream*>(Archive.Stream.get()))
      if (host::SameFile(*archive_file, path)) CannotCreate(path);
  }

  if (Archive.RestoreSymlinks && host::kSymbolicLinks && IsSymbolicLinkEntry(Item)) {
    ExtractLinkItem(Archive, Item, path);
    return;
  }

  // The entry is written beside its target and takes its place only once it has passed its
  // CRC-32: a failing entry leaves the old file as it was, and no partial file. A worker may
  // have written it already, into a staged file of its own that now only takes its place.
  try {
    if (CommitStagedAhead(Archive, Item, path)) return;
    host::TStagedFile out(path);
    ExtractZipItemToStream(Archive, Item, &out.Stream());
    ApplyFileStamp(out.Stream(), FileStampOf(Item));
    if (!out.Commit()) CannotCreate(path);
  } catch (const EAbUserAbort&) {
    Archive.State = stClosed;
    Archive.ExtractAhead.reset();  // the workers stop, and what they staged goes
    throw;
  }
}

TCentralFacts CentralFactsOf(const TAbZipItem& Item) {
  const TAbZipDirectoryFileHeader& central = Item.DirectoryRecord;
  return {central.VersionNeededToExtract,
          central.GeneralPurposeBitFlag,
          central.LastModFileTime,
          central.LastModFileDate,
          central.CRC32,
          central.CompressedSize,
          central.UncompressedSize,
          central.Zip64,
          central.FileName,
          Item.StoredName()};
}

void CheckLocalHeader(const TAbZipLocalFileHeader& Local, const TCentralFacts& Central) {
  // A writer that turns to ZIP64 only for the central record (its offsets) records 4.5 there
  // and the version of the entry itself in the local header.
  const bool zip64_in_one = Local.Zip64 != Central.Zip64;
  bool same = (Local.VersionNeededToExtract == Central.VersionNeeded || zip64_in_one) &&
              Local.GeneralPurposeBitFlag == Central.Flags &&
              Local.LastModFileTime == Central.Time && Local.LastModFileDate == Central.Date;
  // With a data descriptor the local header may hold zeros; the descriptor is not compared.
  if (same && !(Central.Flags & kFlagDataDescriptor))
    same = Local.CRC32 == Central.CRC32 && Local.CompressedSize == Central.CompressedSize &&
           Local.UncompressedSize == Central.UncompressedSize;
  // Names as their bytes stand; an archive whose local headers carry the presented name passes
  // too.
  if (same) same = Local.FileName == Central.FileName || Local.FileName == Central.StoredName;
  if (!same) throw EAbZipInvalidLFH();
}

void VerifyZipItem(TAbZipArchive& Archive, TAbZipItem& Item) {
  if (TakeDecodedAhead(Archive, Item, nullptr)) return;
  TAbZipLocalFileHeader header;
  ChangeToItemVolume(Archive, Item);
  ReadLocalHeader(Archive, Item, header);
  CheckLocalHeader(header, CentralFactsOf(Item));
  TAbBitBucketStream bucket;
  DecodeZipItemToStream(Archive, Item, &bucket, &header);
}

}  // namespace zipkit
