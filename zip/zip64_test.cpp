#include "zip/zip64.h"

#include <gtest/gtest.h>

#include <string>

#include "support/errors.h"
#include "zip/zip_records.h"

namespace zipkit {
namespace {

constexpr int64_t k4G = int64_t{1} << 32;

std::string BytesOf(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Central records written and read back: the values survive, the ZIP64 field holds exactly the
// fields that are too large, and small records stay classic (no field, version kept).
TEST(Zip64, CentralRecordsRoundTrip) {
  struct Case {
    int64_t unpacked, packed, offset;
    size_t extra_values;  // 8-byte values in the ZIP64 field
  } cases[] = {
      {5, 5, 100, 0},
      {kAllOnes32 - 1, kAllOnes32 - 1, kAllOnes32 - 1, 0},  // the last classic values
      {kAllOnes32, 3, 0, 1},
      {k4G + 1, k4G + 1, 0, 2},
      {7, 7, 5 * k4G, 1},
      {k4G + 1, 9, k4G, 2},
  };
  for (const Case& c : cases) {
    TAbZipDirectoryFileHeader h;
    h.VersionNeededToExtract = 20;
    h.SetFileName("f.bin");
    h.ExtraField = std::string("\x55\x54\x01\x00\x07", 5);  // a field of another kind stays
    h.ExtraFieldLength = 5;
    h.UncompressedSize = c.unpacked;
    h.CompressedSize = c.packed;
    h.RelativeOffset = c.offset;
    TMemoryStream out;
    h.WriteTo(out);
    const std::string bytes = BytesOf(out);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), h.WrittenLength());
    const size_t extra_length =
        static_cast<uint8_t>(bytes[30]) | (static_cast<uint8_t>(bytes[31]) << 8);
    EXPECT_EQ(extra_length, 5 + (c.extra_values ? 4 + 8 * c.extra_values : 0)) << c.unpacked;
    EXPECT_EQ(static_cast<uint8_t>(bytes[6]), c.extra_values ? 45 : 20);

    out.SetPosition(0);
    TAbZipDirectoryFileHeader back;
    back.ReadFrom(out);
    EXPECT_EQ(back.UncompressedSize, c.unpacked);
    EXPECT_EQ(back.CompressedSize, c.packed);
    EXPECT_EQ(back.RelativeOffset, c.offset);
    EXPECT_EQ(back.Zip64, c.extra_values != 0);
    EXPECT_EQ(back.ExtraField, h.ExtraField);  // the ZIP64 field is folded in, the other kept
  }
}

// A local header written before its sizes are known keeps its length when written again.
TEST(Zip64, ForcedLocalHeaderKeepsItsLength) {
  TAbZipLocalFileHeader h;
  h.SetFileName("stream");
  h.Zip64 = true;
  const int64_t before = h.WrittenLength();
  h.UncompressedSize = 6 * k4G;
  h.CompressedSize = 5 * k4G;
  EXPECT_EQ(h.WrittenLength(), before);
  TMemoryStream out;
  h.WriteTo(out);
  out.SetPosition(0);
  TAbZipLocalFileHeader back;
  back.ReadFrom(out);
  EXPECT_EQ(back.UncompressedSize, 6 * k4G);
  EXPECT_EQ(back.CompressedSize, 5 * k4G);

  TAbZipLocalFileHeader small;
  small.SetFileName("a");
  small.UncompressedSize = small.CompressedSize = 3;
  EXPECT_EQ(small.WrittenLength(), 31);  // no field for a small entry
}

// End records: ZIP64 records exactly when a count, size or offset needs them, and reading them
// back gives the real values even where the classic record holds a different one.
TEST(Zip64, EndRecordsRoundTrip) {
  EXPECT_FALSE(NeedsZip64End(65534, kAllOnes32 - 1, kAllOnes32 - 1));
  EXPECT_TRUE(NeedsZip64End(65535, 0, 0));
  EXPECT_TRUE(NeedsZip64End(1, kAllOnes32, 0));
  EXPECT_TRUE(NeedsZip64End(1, 0, kAllOnes32));

  TAbZipDirectoryFileFooter end;
  end.TotalEntries = end.EntriesOnDisk = 70000;
  end.DirectorySize = 123;
  end.DirectoryOffset = 5 * k4G;
  TMemoryStream out;
  out.WriteBuffer("junk", 4);
  WriteZip64End(out, end, 4);
  const int64_t end_at = out.Position();
  end.WriteTo(out);

  out.SetPosition(end_at);
  TAbZipDirectoryFileFooter back;
  back.ReadFrom(out);
  EXPECT_EQ(back.TotalEntries, 0xFFFF);
  EXPECT_EQ(back.DirectoryOffset, kAllOnes32);
  EXPECT_EQ(ReadZip64End(out, end_at, back), 4);
  EXPECT_EQ(back.TotalEntries, 70000);
  EXPECT_EQ(back.EntriesOnDisk, 70000);
  EXPECT_EQ(back.DirectorySize, 123);
  EXPECT_EQ(back.DirectoryOffset, 5 * k4G);
}

// Hostile or accidental ZIP64 data: a locator signature with nothing behind it is no locator;
// values past what a signed 64-bit field holds are refused.
TEST(Zip64, HostileRecords) {
  TMemoryStream lone;
  TZip64Locator locator;
  locator.EndRecordOffset = 999;
  locator.WriteTo(lone);
  TAbZipDirectoryFileFooter end;
  end.WriteTo(lone);
  end.DirectorySize = 7;
  EXPECT_EQ(ReadZip64End(lone, kZip64LocatorSize, end), kZip64LocatorSize);
  EXPECT_EQ(end.DirectorySize, 7);

  TMemoryStream huge;
  TZip64EndRecord record;
  record.DirectoryOffset = UINT64_MAX;
  record.WriteTo(huge);
  locator.EndRecordOffset = 0;
  locator.WriteTo(huge);
  EXPECT_THROW(ReadZip64End(huge, huge.Size(), end), EAbZipInvalid);
}

}  // namespace
}  // namespace zipkit
