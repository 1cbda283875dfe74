/*
 * Tests CompressStreamToItem and CompressFileToItem by making entries into memory streams and
 * checking the items against independent tools: zlib's CRC-32, zlib's raw inflate and, where
 * installed, Info-ZIP UnZip. Each case builds a fresh TFixture, sets the archive fields the
 * procedures read (password, method, deflation option), calls one procedure and only then inspects
 * the item and the target. EntryHolds undoes what the item says was done (ZipCrypto header, then
 * stored or deflated data) and compares the result with the input.
 */
#include "compress/compress_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/exceptions.h"
#include "host/host.h"
#include "support/errors.h"
#include "tests/support/test_dir.h"
#include "tests/testing/requirement.h"
#include "zip/zdecoder.h"
#include "zip/zip_records.h"

namespace zipkit {
namespace {

using Bytes = std::vector<uint8_t>;

// A fixed seed gives the same bytes on every run; the low byte of each generator output makes data
// that deflate cannot shrink, so the best method stores it.
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// One repeated line cut to n bytes: it deflates well, and the deflater's literal statistics report
// it as text.
Bytes Text(size_t n) {
  const std::string line = "Entries are deflated when that makes them smaller, else stored.\n";
  Bytes b;
  while (b.size() < n) b.insert(b.end(), line.begin(), line.end());
  b.resize(n);
  return b;
}

// zlib's crc32 seeded with 0 gives the standard CRC-32, computed apart from the engine's own CRC
// code.
uint32_t ZlibCrc(const Bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Window bits of -15 select raw deflate with no zlib header, as ZIP entries hold it. The spare
// output byte lets a stream that decodes to more than the original still show as a mismatch, and
// avail_in == 0 rejects bytes left after the stream's end.
bool Inflates(const Bytes& packed, const Bytes& original) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(original.size() + 1);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0 && out == original;
  inflateEnd(&z);
  return ok;
}

// Each fixture owns a fresh directory and a new archive in it, so no setting carries from one case
// to the next.
struct TFixture {
  testing::TestDir dir;
  TAbZipArchive archive{dir / "new.zip", fmCreate};
};

// The entry's data as written: decrypted when the item says so, then stored or inflated.
bool EntryHolds(const TAbZipItem& item, TMemoryStream& target, const Bytes& data,
                const std::string& password) {
  // The decoder reads through a stream slot, so the written bytes are copied into a stream the
  // test owns.
  std::unique_ptr<TStream> slot = std::make_unique<TMemoryStream>();
  slot->WriteBuffer(target.Memory(), target.Size());
  slot->SetPosition(0);
  int32_t size = slot->Size();
  std::unique_ptr<TAbZDecoder> cipher;
  // An encrypted entry starts with the 12-byte header, whose check is made against the item's
  // CRC-32; after it passes, the header is left out of the body size.
  if (item.Encrypted()) {
    cipher = std::make_unique<TAbZDecoder>(password, slot, item.Checksum(), true);
    if (!cipher->CheckHeader()) return false;
    size -= TAbZDecoder::kHeaderSize;
  }
  Bytes body(static_cast<size_t>(size));
  slot->ReadBuffer(body.data(), size);
  if (cipher) cipher->DecryptBuffer(body.data(), size);
  // Only methods 0 (stored) and 8 (deflated) occur in these tests, so anything other than 0 is
  // inflated.
  return item.Method() == 0 ? body == data : Inflates(body, data);
}

TEST(CompressItem, StreamEntryDescribesItsData) {
  struct TCase {
    const char* name;
    Bytes data;
    TAbZipSupportedMethod method;
    uint8_t zip_method;
    uint16_t internal;  // 1: the deflater saw text
  };
  // Text that is stored expects internal attribute 0, because the text flag comes only from the
  // deflater; the empty deflated case expects 1.
  const TCase cases[] = {
      {"text, best", Text(40000), smBestMethod, 8, 1},
      {"random, best", RandomBytes(40000, 1), smBestMethod, 0, 0},
      {"text, stored", Text(40000), smStored, 0, 0},
      {"random, deflated", RandomBytes(40000, 2), smDeflated, 8, 0},
      {"empty, deflated", {}, smDeflated, 8, 1},
      {"empty, stored", {}, smStored, 0, 0},
  };
  // Every case runs twice. The encrypted expectations (flag bit 0, 12 extra bytes) are those of
  // the archive's default encryption, which is not AES.
  for (const std::string password : {"", "secret"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (password.empty() ? "" : ", encrypted"));
      TFixture f;
      f.archive.CompressionMethodToUse = c.method;
      f.archive.Password = password;
      TMemoryStream source;
      if (!c.data.empty()) source.WriteBuffer(c.data.data(), static_cast<int32_t>(c.data.size()));
      TMemoryStream target;
      TAbZipItem item;
      // Flags are set to all ones beforehand, so the expected values prove that CompressSource
      // resets them.
      item.SetFlags(0xFFFF);
      // The DOS stamp puts the date in the high half, so its numeric order follows time order and
      // the bracket check below holds.
      const uint32_t before = host::NowDosDateTime();
      CompressStreamToItem(f.archive, item, target, source);
      const uint32_t after = host::NowDosDateTime();

      EXPECT_EQ(item.Method(), c.zip_method);
      // Deflate needs version 20; stored data needs 10.
      EXPECT_EQ(item.VersionNeeded(), c.zip_method == 8 ? 20 : 10);
      EXPECT_EQ(item.MadeByVersion(), 20);
      EXPECT_EQ(item.Flags(), password.empty() ? 0 : 1);
      EXPECT_EQ(item.Checksum(), ZlibCrc(c.data));
      EXPECT_EQ(item.UnpackedSize(), static_cast<int32_t>(c.data.size()));
      // The packed size counts everything written to the target, including any encryption header.
      EXPECT_EQ(item.PackedSize(), target.Size());
      EXPECT_EQ(item.InternalAttributes(), c.internal);
      EXPECT_EQ(item.Attributes(), 0u);
      const uint32_t stamp = (uint32_t{item.FileDate()} << 16) | item.FileTime();
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, after);
      EXPECT_EQ(item.Decoder, nullptr);
      if (c.zip_method == 0) {
        // Example: 40000 stored bytes give 40000 packed bytes, or 40012 when encrypted.
        EXPECT_EQ(item.PackedSize(),
                  static_cast<int32_t>(c.data.size()) + (password.empty() ? 0 : 12));
      }
      EXPECT_TRUE(EntryHolds(item, target, c.data, password));
    }
  }
}

// Bits 1 and 2 of the general purpose flags describe a deflate level; no deflation option, not
// even doInvalid, may set them.
TEST(CompressItem, DeflatedFlagsCarryNoLevelBits) {
  for (TAbZipDeflationOption option : {doInvalid, doNormal, doMaximum, doFast, doSuperFast}) {
    TFixture f;
    f.archive.DeflationOption = option;
    const Bytes data = Text(20000);
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    TMemoryStream target;
    TAbZipItem item;
    CompressStreamToItem(f.archive, item, target, source);
    EXPECT_EQ(item.Method(), 8);
    EXPECT_EQ(item.Flags() & 0x0006, 0);
    EXPECT_TRUE(EntryHolds(item, target, data, ""));
  }
}

// A value past smZstd maps to 0xFF, which Compress refuses; the item still holds no decoder,
// because its data was cleared first.
TEST(CompressItem, UnknownMethodChoiceIsRefused) {
  TFixture f;
  f.archive.CompressionMethodToUse = static_cast<TAbZipSupportedMethod>(smZstd + 1);
  TMemoryStream source, target;
  source.WriteBuffer("abc", 3);
  TAbZipItem item;
  EXPECT_THROW(CompressStreamToItem(f.archive, item, target, source), EAbZipUnsupported);
  EXPECT_EQ(item.Decoder, nullptr);
}

// The disk file's attributes, size and date-time go to the item; the current directory is the
// archive's base directory only while the file is opened.
TEST(CompressItem, FileEntryTakesTheFilesProperties) {
  TFixture f;
  std::filesystem::create_directories(f.dir / "sub");
  const Bytes data = Text(30000);
  {
    std::ofstream out(f.dir / "sub/data.txt", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  const uint32_t stamp = host::EncodeDosDateTime({2001, 2, 3, 4, 5, 6});
  // Gives the file a known stamp, so the item's date and time can be compared with exact values.
  ASSERT_EQ(host::FileSetDate(f.dir / "sub/data.txt", stamp), 0);
  f.archive.SetBaseDirectory(f.dir.Native().string());
  const std::string cwd = host::GetCurrentDir();

  TAbZipItem item;
  // Disk names use backslashes and are resolved against the base directory.
  item.DiskName = "sub\\data.txt";
  TMemoryStream target;
  CompressFileToItem(f.archive, item, target);
  EXPECT_EQ(host::GetCurrentDir(), cwd);
  EXPECT_EQ(item.FileDate(), stamp >> 16);
  EXPECT_EQ(item.FileTime(), stamp & 0xFFFF);
  EXPECT_EQ(static_cast<int32_t>(item.Attributes()), host::FileGetAttr(f.dir / "sub/data.txt"));
  EXPECT_EQ(item.UnpackedSize(), 30000);
  EXPECT_EQ(item.Method(), 8);
  EXPECT_TRUE(EntryHolds(item, target, data, ""));

  // The same item with a missing file: the open error passes on, and the current directory is
  // unchanged afterwards as well.
  item.DiskName = "sub\\missing.txt";
  EXPECT_THROW(CompressFileToItem(f.archive, item, target), EFOpenError);
  EXPECT_EQ(host::GetCurrentDir(), cwd);
}

// Files whose size the system does not give ahead are read to their end: a FIFO named on its
// own (a writer fills it while the entry is made), a /proc file (size 0 by stat), and, for
// comparison, an empty regular file. Each entry holds exactly the bytes that were there, with
// and without encryption (whose two passes must see the same data).
TEST(CompressItem, FilesWithoutASizeOfTheirOwnAreReadToTheirEnd) {
  // The expected /proc bytes are read through the standard library first; stat reports this file
  // as size 0.
  std::ifstream cmdline_in("/proc/self/cmdline", std::ios::binary);
  const Bytes cmdline((std::istreambuf_iterator<char>(cmdline_in)), {});
  ASSERT_FALSE(cmdline.empty());
  for (const std::string password : {"", "secret"}) {
    TFixture f;
    f.archive.Password = password;
    // Each pass has its own directory, so each pass needs its own FIFO.
    ASSERT_EQ(mkfifo((f.dir / "pipe").c_str(), 0600), 0);
    std::ofstream(f.dir / "empty", std::ios::binary);
    const Bytes piped = Text(300000);
    const Bytes none;
    // Opening the FIFO for writing blocks until the compressor opens it to read. 300000 bytes is
    // more than a pipe holds, so writing and reading must overlap; closing the stream gives the
    // reader its end of input.
    std::thread writer([&] {
      std::ofstream out(f.dir / "pipe", std::ios::binary);
      out.write(reinterpret_cast<const char*>(piped.data()),
                static_cast<std::streamsize>(piped.size()));
    });
    const struct {
      std::string disk_name;
      const Bytes& data;
    } cases[] = {
        {f.dir / "pipe", piped}, {"\\proc\\self\\cmdline", cmdline}, {f.dir / "empty", none}};
    // The cases run in order, so the pipe is read to its end before the other files.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.disk_name + (password.empty() ? "" : ", encrypted"));
      TAbZipItem item;
      item.DiskName = c.disk_name;
      TMemoryStream target;
      CompressFileToItem(f.archive, item, target);
      // The size is what was read to the end, not the 0 or nothing the system reported.
      EXPECT_EQ(item.UnpackedSize(), static_cast<int32_t>(c.data.size()));
      EXPECT_EQ(item.Checksum(), ZlibCrc(c.data));
      EXPECT_TRUE(EntryHolds(item, target, c.data, password));
    }
    // The writer finishes once the pipe case has drained it, so joining after every case cannot
    // hang.
    writer.join();
  }
}

// A source whose bytes change between readings, as a file that is written while it is added:
// every rewind to the start changes the first byte read.
class TChangingStream : public TMemoryStream {
 public:
  // Every rewind to offset 0 after data exists bumps first_. StreamCrc and the helper each rewind,
  // so each reading of the source sees a different first byte.
  int64_t Seek(int64_t Offset, uint16_t Origin) override {
    const int64_t at = TMemoryStream::Seek(Offset, Origin);
    if (Origin == soFromBeginning && Offset == 0 && Memory() != nullptr) ++first_;
    return at;
  }
  // Only a read starting at position 0 has its first byte replaced.
  int32_t Read(void* Buffer, int32_t Count) override {
    const bool at_start = Position() == 0;
    const int32_t n = TMemoryStream::Read(Buffer, Count);
    if (at_start && n > 0) static_cast<uint8_t*>(Buffer)[0] = first_;
    return n;
  }

 private:
  uint8_t first_ = 0;
};

// An encrypted entry takes its check byte from a first reading and its CRC-32 from the second:
// when they differ, the right password could not open the entry, so it fails instead.
TEST(CompressItem, EncryptedEntryOfDataThatChangedWhileReadFails) {
  // With the default encryption, the CRC-32 read in the first pass no longer matches the one from
  // the compressing pass, so every method must throw EReadError.
  for (const TAbZipSupportedMethod method : {smStored, smDeflated, smBestMethod}) {
    SCOPED_TRACE(static_cast<int>(method));
    TFixture f;
    f.archive.Password = "secret";
    f.archive.CompressionMethodToUse = method;
    const Bytes data = Text(20000);
    TChangingStream source;
    source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    TMemoryStream target;
    TAbZipItem item;
    EXPECT_THROW(CompressStreamToItem(f.archive, item, target, source), EReadError);
  }
}

// Info-ZIP UnZip, an independent reader, tests an archive whose entries these procedures made.
TEST(CompressItem, InfoZipUnzipAcceptsTheEntries) {
  // The test is skipped where no unzip tool is installed.
  ZIPKIT_REQUIRE_TOOL("unzip");
  struct TEntry {
    std::string name;
    Bytes data;
    std::string password;
  };
  // One password serves every encrypted entry, since unzip -P applies it to all of them and
  // unencrypted entries ignore it.
  const std::vector<TEntry> entries = {
      {"text.txt", Text(70000), ""},
      {"noise.bin", RandomBytes(50000, 3), ""},
      {"secret.txt", Text(20000), "pw"},
      {"secret.bin", RandomBytes(9000, 4), "pw"},
      {"empty", {}, ""},
  };
  TFixture f;
  TMemoryStream zip;
  std::vector<std::unique_ptr<TAbZipItem>> items;
  for (const TEntry& e : entries) {
    // The procedures read the archive's password on each call, so changing it between entries
    // mixes plain and encrypted ones.
    f.archive.Password = e.password;
    TMemoryStream source, target;
    if (!e.data.empty()) source.WriteBuffer(e.data.data(), static_cast<int32_t>(e.data.size()));
    auto item = std::make_unique<TAbZipItem>();
    item->SetStoredName(e.name);
    CompressStreamToItem(f.archive, *item, target, source);
    // The offset is taken before the local header is written, so the directory header can point at
    // it.
    item->SetLocalHeaderOffset(zip.Position());
    item->WriteLocalHeader(zip);
    // An empty stored entry writes nothing to its target.
    if (target.Size() > 0) zip.WriteBuffer(target.Memory(), target.Size());
    items.push_back(std::move(item));
  }
  // The end record gives the entry count and the central directory's size and offset, which unzip
  // uses to find the entries.
  const int32_t directory = zip.Position();
  for (const auto& item : items) item->WriteDirectoryHeader(zip);
  TAbZipDirectoryFileFooter end;
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(items.size());
  end.DirectorySize = zip.Position() - directory;
  end.DirectoryOffset = directory;
  end.WriteTo(zip);
  const std::string path = f.dir / "made.zip";
  zip.SaveToFile(path);

  // -t tests each entry against its CRC-32, -qq keeps it quiet; exit status 0 means every entry
  // passed.
  EXPECT_EQ(std::system(("unzip -tqq -P pw '" + path + "' >/dev/null 2>&1").c_str()), 0);
  // A wrong password must make it fail, or the test above proves nothing about encryption.
  EXPECT_NE(std::system(("unzip -tqq -P px '" + path + "' >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace zipkit
