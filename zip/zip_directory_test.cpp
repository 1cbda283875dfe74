// The directory kept as read (KeepDirectory) against the items the loader makes: the same
// records, the same offsets, the same failures, and the same items once they are made.
#include "zip/zip_directory.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "host/exceptions.h"
#include "support/errors.h"
#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_archive.h"

namespace zipkit {
namespace {

using testing::BuildZip;
using testing::EndFields;
using testing::Le16;
using testing::Le32;
using testing::ZipEntry;

// Every archive here is opened only to be read, so an empty or damaged file raises rather than
// becoming a new archive.
constexpr uint16_t kRead = fmOpenRead | fmShareDenyNone;

// What loading an archive came to: the failure's class and text, or every item's fields.
struct Outcome {
  // Holds the exception's type name and text; it stays empty when LoadCatalog succeeds.
  std::string failure;
  std::vector<std::string> items;
  // Lists each percentage handed to OnArchiveProgress, in order, so both ways of loading must
  // report the same sequence.
  std::vector<int> progress;
  int64_t stub_length = 0;

  // The defaulted equality compares all four fields, so a kept load must match the item load on
  // failure, progress, stub length and every item.
  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& O, std::ostream* Out) {
    *Out << "failure \"" << O.failure << "\", stub " << O.stub_length << ", " << O.progress.size()
         << " progress events, items:";
    for (const std::string& item : O.items) *Out << "\n  " << item;
  }
};

// Joins DiskName and every record field with "|", so that two items compare and print as one
// string.
std::string Fields(const TAbZipItem& Item) {
  const TAbZipDirectoryFileHeader& r = Item.DirectoryRecord;
  return Item.DiskName + "|" + r.FileName + "|" + r.ExtraField + "|" + r.FileComment + "|" +
         std::to_string(r.VersionMadeBy) + "|" + std::to_string(r.VersionNeededToExtract) + "|" +
         std::to_string(r.GeneralPurposeBitFlag) + "|" + std::to_string(r.CompressionMethod) + "|" +
         std::to_string(r.LastModFileDate) + "|" + std::to_string(r.LastModFileTime) + "|" +
         std::to_string(r.CRC32) + "|" + std::to_string(r.CompressedSize) + "|" +
         std::to_string(r.UncompressedSize) + "|" + std::to_string(r.DiskNumberStart) + "|" +
         std::to_string(r.InternalFileAttributes) + "|" + std::to_string(r.ExternalFileAttributes) +
         "|" + std::to_string(r.RelativeOffset) + "|" + std::to_string(r.Zip64);
}

class KeptDirectory : public ::testing::Test {
 protected:
  // Loads Bytes as the loader always has (Kept false) or keeping the directory; with Kept, the
  // items come from Directory->Load, then again from LoadDirectoryItems into Made.
  Outcome Load(const std::string& Bytes, bool Kept, std::vector<std::string>* Made = nullptr) {
    TAbZipArchive a(dir.Write(Kept ? "kept.zip" : "items.zip", Bytes), kRead);
    a.KeepDirectory = Kept;
    Outcome o;
    // Progress is recorded on both ways of loading, including the final 100 from ReadCatalog.
    a.OnArchiveProgress = [&](TObject*, uint8_t p, bool&) { o.progress.push_back(p); };
    try {
      a.LoadCatalog();
    } catch (const std::exception& e) {
      o.failure = std::string(typeid(e).name()) + ": " + e.what();
      return o;
    }
    // StubLength is the lowest local header offset, and it is set only when the file begins with a
    // program stub.
    o.stub_length = a.StubLength;
    if (!Kept) {
      for (int32_t i = 0; i < a.ItemCount(); ++i) o.items.push_back(Fields(*a.ZipItem(i)));
      return o;
    }
    // With KeepDirectory, the catalog load makes no items; the records wait in Directory until
    // LoadDirectoryItems runs.
    EXPECT_EQ(a.ItemCount(), 0);
    // Directory stays null when the archive is spanned or the image failed, and ReadDirectory then
    // fills Items record by record instead.
    if (!a.Directory) {  // a spanned set, or a directory read the long way
      for (int32_t i = 0; i < a.ItemCount(); ++i) o.items.push_back(Fields(*a.ZipItem(i)));
      return o;
    }
    // A single item is reused for every record, so Load must overwrite every field the previous
    // record set.
    TAbZipItem reused;
    for (int32_t i = 0; i < a.Directory->Count(); ++i) {
      a.Directory->Load(i, reused);
      o.items.push_back(Fields(reused));
    }
    a.LoadDirectoryItems();
    // LoadDirectoryItems turns each record into a new item and then drops the image.
    EXPECT_EQ(a.Directory, nullptr);
    if (Made)
      for (int32_t i = 0; i < a.ItemCount(); ++i) Made->push_back(Fields(*a.ZipItem(i)));
    return o;
  }

  testing::TestDir dir;
};

// One stored entry whose sizes stand in a ZIP64 field of its central record.
std::string Zip64FieldArchive() {
  ZipEntry e{"wide.bin", "data"};
  testing::HeaderFields f = testing::FieldsOf(e);
  // Both 32-bit sizes are saturated, so the real sizes must come from the ZIP64 block.
  f.packed = f.unpacked = 0xFFFFFFFF;
  f.version_needed = 45;
  // A block of id 1 carrying 16 data bytes: two 64-bit sizes, each of 4.
  f.extra = Le16(1) + Le16(16) + Le32(4) + Le32(0) + Le32(4) + Le32(0);
  const std::string local = testing::LocalHeader(e) + e.data;
  const std::string central = testing::CentralRecord(f);
  EndFields end;
  end.entries_on_disk = end.total = 1;
  end.size = static_cast<uint32_t>(central.size());
  // The central record follows straight after the one local entry, so the directory begins at
  // local.size().
  end.offset = static_cast<uint32_t>(local.size());
  return local + central + testing::EndRecord(end);
}

TEST_F(KeptDirectory, LoadsTheRecordsAndFailuresTheItemsDo) {
  ZipEntry commented{"notes/readme.txt", "hello"};
  commented.comment = "an entry comment";
  commented.extra = Le16(0x5455) + Le16(5) + std::string("\x01\x00\x00\x00\x60", 5);
  ZipEntry utf8{"caf\xC3\xA9.txt", "x"};
  utf8.flags = kFlagUtf8Name;
  ZipEntry oem{"\x82t\x82.txt", "y"};
  const std::string good = BuildZip({commented, utf8, oem, {"d/", ""}}, "archive comment");
  // The patches count from these signatures: end_at+8 holds the two entry counts, end_at+12 the
  // directory size, end_at+16 its offset, and dir_at+28 the first name's length.
  const size_t end_at = good.rfind(std::string("PK\x05\x06", 4));
  const size_t dir_at = good.find(std::string("PK\x01\x02", 4));
  auto patched = [&](size_t At, const std::string& With) {
    return testing::Patched(good, At, With);
  };
  EndFields far;
  // A lone end record that claims one entry at 1 GiB, with nothing behind it.
  far.total = 1;
  far.offset = 1 << 30;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"entries with extras, comments, UTF-8 and OEM names", good},
      {"no entries", BuildZip({})},
      {"ZIP64 field in the central record", Zip64FieldArchive()},
      {"stub counted by the offsets",
       BuildZip({{"a", "1"}, {"b", "2"}}, "", "MZ" + std::string(300, '\0'))},
      {"stub not counted by the offsets",
       "MZ" + std::string(700, '\0') + BuildZip({{"a", "1"}, {"b", "22"}})},
      {"count larger than the records", patched(end_at + 8, Le16(9) + Le16(9))},
      {"count smaller than the records", patched(end_at + 8, Le16(1) + Le16(1))},
      {"record with a wrong signature", patched(dir_at + 2, "\x03\x04")},
      {"name running past the directory", patched(dir_at + 28, Le16(200))},
      {"name running past the file", patched(dir_at + 28, Le16(0xFFFF))},
      {"directory offset one late", patched(end_at + 16, Le32(static_cast<uint32_t>(dir_at + 1)))},
      {"directory offset past the end record",
       patched(end_at + 16, Le32(static_cast<uint32_t>(end_at + 4)))},
      {"directory offset beyond the file", patched(end_at + 16, Le32(1 << 30))},
      {"directory offset beyond a lone end record", testing::EndRecord(far)},
      {"directory size one short",
       patched(end_at + 12, Le32(static_cast<uint32_t>(end_at - dir_at - 1)))},
      {"zeros between directory and end record",
       good.substr(0, end_at) + std::string(64, '\0') + good.substr(end_at)},
      {"directory cut short", good.substr(0, dir_at + 20) + good.substr(end_at)},
  };
  // Each case is loaded both ways; failures must match too, since the kept path falls back to the
  // long way when its image fails.
  for (const auto& c : cases) {
    std::vector<std::string> made;
    const Outcome items = Load(c.bytes, false);
    const Outcome kept = Load(c.bytes, true, &made);
    EXPECT_EQ(kept, items) << c.what << ": " << items.failure << " / " << kept.failure;
    // After a successful load, the items made from the kept directory must equal the items the
    // long way makes.
    if (items.failure.empty()) {
      EXPECT_EQ(made, items.items) << c.what;
    }
  }
  // The fixture loads, and its failures are failures.
  EXPECT_EQ(Load(good, true).items.size(), 4u);
  EXPECT_NE(Load(patched(dir_at + 2, "\x03\x04"), true).failure, "");
}

TEST_F(KeptDirectory, AbortWhileReadingTheImageClosesTheArchive) {
  TAbZipArchive a(dir.Write("a.zip", BuildZip({{"a", "1"}, {"b", "2"}, {"c", "3"}})), kRead);
  a.KeepDirectory = true;
  int records = 0;
  // ReadDirectoryImage reports each record only after the whole image is read, and it aborts on
  // the second report, before Directory is assigned.
  a.OnArchiveProgress = [&](TObject*, uint8_t, bool& abort) { abort = ++records == 2; };
  EXPECT_THROW(a.LoadCatalog(), EAbUserAbort);
  EXPECT_EQ(a.State, stClosed);
  EXPECT_EQ(a.Directory, nullptr);
}

}  // namespace
}  // namespace zipkit
