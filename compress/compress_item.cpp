#include "compress/compress_item.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "compress/entry_data.h"
#include "compress/parallel_insert.h"
#include "compress/zip_helper.h"
#include "host/exceptions.h"
#include "host/host.h"
#include "support/crc32.h"
#include "support/errors.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/virtual_memory_stream.h"
#include "zip/zdecoder.h"
#include "zip/zip_aes.h"
#include "zip/zip_methods.h"
#include "zip/zip_unix_fields.h"

namespace zipkit {

namespace {

// Version 2.0, made on a system whose attributes are DOS attributes: what the attributes the
// entry carries are. (Only a system reporting version 0 in the high half of its version number
// would be 0x0A14, which no system this runs on does.)
constexpr uint16_t kMadeByVersion = 20;
// AES-encrypted entries this small record no CRC-32 (AE-2): it would tell too much of them.
constexpr int32_t kAe2Below = 20;

uint8_t HelperMethod(TAbZipSupportedMethod Method) {
  switch (Method) {
    case smStored: return TAbZipHelper::kStored;
    case smDeflated: return TAbZipHelper::kDeflated;
    case smBestMethod: return TAbZipHelper::kBestMethod;
    case smBzip2: return kMethodBzip2;
    case smLzma: return kMethodLzma;
    case smXz: return kMethodXz;
    case smZstd: return kMethodZstd;
  }
  return 0xFF;  // refused by Compress
}

// Writes an AES entry's salt and password check in front of its data, and encrypts and
// authenticates the data written after them.
class TAesWriter {
 public:
  TAesWriter(TStream& Target, const std::string& Password, uint8_t Strength)
      : target_(Target), password_(Password), strength_(Strength), start_(Target.Position()) {
    Begin();
  }

  // (Again) at the start: a fresh salt, the check, the target left where the data goes.
  void Begin() {
    uint8_t header[16 + kAesCheckSize];
    const int32_t salt = AesSaltSize(strength_);
    host::SecureRandom(header, static_cast<size_t>(salt));
    cipher_ = std::make_unique<TZipAesCipher>(password_, strength_, header);
    std::memcpy(header + salt, cipher_->PasswordCheck(), kAesCheckSize);
    target_.Seek(start_, soFromBeginning);
    target_.WriteBuffer(header, salt + kAesCheckSize);
  }
  void Encrypt(uint8_t* Buffer, int32_t Count) {
    cipher_->Encrypt(Buffer, static_cast<size_t>(Count));
  }
  // The authentication code behind the data; returns the bytes added around the data.
  int32_t Finish() {
    uint8_t code[kAesCodeSize];
    cipher_->AuthenticationCode(code);
    target_.WriteBuffer(code, kAesCodeSize);
    return AesSaltSize(strength_) + kAesCheckSize + kAesCodeSize;
  }

 private:
  TStream& target_;
  const std::string& password_;
  uint8_t strength_;
  int32_t start_;
  std::unique_ptr<TZipAesCipher> cipher_;
};

uint8_t AesStrength(TAbZipEncryption Encryption) {
  switch (Encryption) {
    case zeAes128: return 1;
    case zeAes192: return 2;
    case zeAes256: return 3;
    default: return 0;
  }
}

// The decoder writes its header through a stream slot; here that is the target, which the slot
// must not own.
class TBorrowedSlot {
 public:
  explicit TBorrowedSlot(TStream& Stream) : slot(&Stream) {}
  ~TBorrowedSlot() { (void)slot.release(); }
  TBorrowedSlot(const TBorrowedSlot&) = delete;
  TBorrowedSlot& operator=(const TBorrowedSlot&) = delete;

  std::unique_ptr<TStream> slot;
};

uint32_t StreamCrc(TStream& Source) {
  std::vector<uint8_t> buffer(32768);
  uint32_t crc = 0xFFFFFFFF;
  Source.Seek(0, soFromBeginning);
  for (;;) {
    const int32_t n = Source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) break;
    UpdateCrc32(crc, buffer.data(), n);
  }
  Source.Seek(0, soFromBeginning);
  return ~crc;
}

// A file whose length the system cannot give ahead (files of /proc and /sys report 0, a FIFO or
// a device has none) is read to its end once, into a spool that the entry is then made from:
// every pass of the compressor sees the same bytes, and the entry holds what was read.
std::unique_ptr<TStream> ReadToEnd(TStream& Source, const std::string& TempDirectory) {
  auto spool = std::make_unique<TAbVirtualMemoryStream>();
  spool->SwapFolder = FolderPart(TempFileName(TempDirectory, false));
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const int32_t n = Source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) break;
    spool->WriteBuffer(buffer.data(), n);
  }
  spool->Seek(0, soFromBeginning);
  return spool;
}

// The entry from Source; FromFile: the item has its file's time and attributes already.
void CompressSource(TAbZipArchive& Archive, TAbZipItem& Item, TStream& Target, TStream& Source,
                    bool FromFile);

// A link stored as a link: its text is the data, its own time the entry's.
void CompressLinkToItem(TAbZipArchive& Archive, TAbZipItem& Item, TStream& Target,
                        const std::string& Name) {
  host::TLinkStatus status;
  const std::string text = host::ReadSymbolicLink(Name);
  if (text.empty() || !host::LinkStatus(Name, status))
    throw EFOpenError("Cannot open file " + Name);
  TMemoryStream data;
  data.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  data.Seek(0, soFromBeginning);
  Item.SetAttributes(0);
  Item.SetUnpackedSize(data.Size());
  Item.SetFileTime(static_cast<uint16_t>(status.DosStamp & 0xFFFF));
  Item.SetFileDate(static_cast<uint16_t>(status.DosStamp >> 16));
  CompressSource(Archive, Item, Target, data, true);
}

}  // namespace

TEntryFile OpenEntryFile(const TAbZipArchive& Archive, const TAbZipItem& Item) {
  TEntryFile entry;
  const std::string name = ResolvePath(Archive.BaseDirectory(), Item.DiskName);
  entry.Stream = std::make_unique<TFileStream>(name, fmOpenRead | fmShareDenyWrite);
  const int32_t attributes = host::FileGetAttr(name);
  entry.Attributes = attributes >= 0 ? static_cast<uint32_t>(attributes) : 0;
  entry.Size = entry.Stream->Size();
  entry.Stamp = host::FileAge(name);
  return entry;
}

void TakeFileFacts(TAbZipItem& Item, const TEntryFile& File) {
  Item.SetAttributes(File.Attributes);
  Item.SetUnpackedSize(File.Size);
  if (File.Stamp >= 0) {
    Item.SetFileTime(static_cast<uint16_t>(File.Stamp & 0xFFFF));
    Item.SetFileDate(static_cast<uint16_t>((File.Stamp >> 16) & 0xFFFF));
  }
}

void ClearEntryData(TAbZipItem& Item) {
  // Whatever happens, the item keeps no decoder: one left by an extraction must not encrypt a
  // new entry; only the archive's password does.
  Item.Decoder.reset();
  Item.SetFlags(0);
  Item.SetPackedSize(0);
  Item.SetMadeByVersion(kMadeByVersion);
}

TEntryData DataOf(const TAbZipHelper& Helper) {
  TEntryData data;
  data.Method = Helper.Method;
  data.CRC32 = Helper.CRC32;
  data.InputSize = Helper.InputSize;
  data.CompressedSize = Helper.CompressedSize;
  data.Text = Helper.IsText();
  return data;
}

void RecordEntryData(TAbZipItem& Item, const TEntryData& Data) {
  Item.SetChecksum(Data.CRC32);
  Item.SetUnpackedSize(Data.InputSize);
  Item.SetInternalAttributes(Data.Text ? 1 : 0);
  Item.SetMethod(Data.Method);
  Item.SetVersionNeeded(ZipMethodVersion(Data.Method));
  // Our LZMA data ends with an end marker.
  if (Data.Method == kMethodLzma) Item.SetFlags(Item.Flags() | kFlagLzmaEndMarker);
  Item.SetPackedSize(Data.CompressedSize);
}

void CompressFileToItem(TAbZipArchive& Archive, TAbZipItem& Item, TStream& Target) {
  const std::string name = ResolvePath(Archive.BaseDirectory(), Item.DiskName);
  if (StoresAsLink(Archive, name)) {
    CompressLinkToItem(Archive, Item, Target, name);
    return;
  }
  if (InsertCompressedAhead(Archive, Item, Target)) return;
  TEntryFile entry = OpenEntryFile(Archive, Item);
  TakeFileFacts(Item, entry);
  const std::unique_ptr<TFileStream> file = std::move(entry.Stream);
  if (Item.UnpackedSize() > 0) {
    CompressSource(Archive, Item, Target, *file, true);
    return;
  }
  const std::unique_ptr<TStream> spool = ReadToEnd(*file, Archive.TempDirectory);
  Item.SetUnpackedSize(spool->Size());
  CompressSource(Archive, Item, Target, *spool, true);
}

void CompressStreamToItem(TAbZipArchive& Archive, TAbZipItem& Item, TStream& Target,
                          TStream& Source) {
  CompressSource(Archive, Item, Target, Source, dynamic_cast<TFileStream*>(&Source) != nullptr);
}

namespace {

void CompressSource(TAbZipArchive& Archive, TAbZipItem& Item, TStream& Target, TStream& Source,
                    bool FromFile) {
  ClearEntryData(Item);
  if (!FromFile) {
    TEntryFile facts;
    facts.Size = Source.Size();
    facts.Stamp = host::NowDosDateTime();
    TakeFileFacts(Item, facts);
  }

  TBorrowedSlot slot(Target);
  std::unique_ptr<TAbZDecoder> decoder;
  std::unique_ptr<TAesWriter> aes;
  const uint8_t strength = AesStrength(Archive.Encryption);
  if (!Archive.Password.empty() && strength != 0) {
    aes = std::make_unique<TAesWriter>(Target, Archive.Password, strength);
  } else if (!Archive.Password.empty()) {
    const uint32_t crc = StreamCrc(Source);
    Item.SetChecksum(crc);
    decoder = std::make_unique<TAbZDecoder>(Archive.Password, slot.slot, crc, false);
    decoder->MakeHeader();
  }

  TAbZipHelper helper(Source, decoder.get(), Target);
  helper.Method = HelperMethod(Archive.CompressionMethodToUse);
  helper.DeflationOption = Archive.DeflationOption;
  helper.OnProgress = Archive.CurrentItemProgress;
  if (aes) {
    TAesWriter* writer = aes.get();
    helper.Encrypt = [writer](uint8_t* Buffer, int32_t Count) { writer->Encrypt(Buffer, Count); };
    helper.RestartEncryption = [writer] { writer->Begin(); };
  }
  helper.Compress();

  // The check byte of an encrypted entry came from a first reading of the data; data that
  // changed since would leave an entry that the right password cannot open.
  if (decoder != nullptr && helper.CRC32 != Item.Checksum()) throw EReadError();
  RecordEntryData(Item, DataOf(helper));
  if (aes) {
    const int32_t added = aes->Finish();
    TZipAesExtra extra;
    extra.Version = helper.InputSize < kAe2Below ? 2 : 1;
    extra.Strength = strength;
    extra.Method = helper.Method;
    if (extra.Version == 2) Item.SetChecksum(0);
    Item.DirectoryRecord.ExtraField = extra.Field();
    Item.DirectoryRecord.ExtraFieldLength = static_cast<uint16_t>(extra.Field().size());
    Item.SetMethod(static_cast<uint8_t>(kMethodAes));
    Item.SetVersionNeeded(std::max<uint16_t>(Item.VersionNeeded(), kAesVersionNeeded));
    Item.SetPackedSize(helper.CompressedSize + added);
    Item.SetFlags(Item.Flags() | kFlagEncrypted);
  } else if (decoder != nullptr) {
    Item.SetPackedSize(helper.CompressedSize + TAbZDecoder::kHeaderSize);
    Item.SetFlags(Item.Flags() | kFlagEncrypted);
  }
}

}  // namespace

}  // namespace zipkit
