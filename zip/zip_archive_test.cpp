// Loading ZIP archives built in the tests, item access through the hooks, stored names.
#include "zip/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/exceptions.h"
#include "support/errors.h"
#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "tests/testing/requirement.h"

namespace zipkit {
namespace {

using testing::BuildZip;
using testing::EndFields;
using testing::Le16;
using testing::Le32;
using testing::TestDir;
using testing::ZipEntry;

// Read-only access that leaves the file open to other readers and writers; the fixture's Open and
// the self-extractor test use it, while the test of a new archive passes its own read/write mode.
constexpr uint16_t kRead = fmOpenRead | fmShareDenyNone;

// Each test gets a fresh TestDir, so the archive files it writes under fixed names like "a.zip" do
// not collide with other tests.
class ZipLoad : public ::testing::Test {
 protected:
  // Writes the bytes to a file in the test directory and constructs the archive without reading
  // its catalog, so a test can install hooks or swap the stream before calling LoadCatalog itself.
  std::unique_ptr<TAbZipArchive> Open(const std::string& bytes, const std::string& name = "a.zip") {
    return std::make_unique<TAbZipArchive>(dir.Write(name, bytes), kRead);
  }
  // Open followed by LoadCatalog, for tests that only inspect the loaded result.
  std::unique_ptr<TAbZipArchive> Load(const std::string& bytes, const std::string& name = "a.zip") {
    auto a = Open(bytes, name);
    a->LoadCatalog();
    return a;
  }
  // Stored names in item index order, which lets a test compare an archive's listing with one
  // vector.
  static std::vector<std::string> Names(const TAbZipArchive& a) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < a.ItemCount(); ++i) names.push_back(a.ZipItem(i)->StoredName());
    return names;
  }

  TestDir dir;
};

// The empty file is never loaded, so every value checked here comes from the constructor alone.
TEST_F(ZipLoad, ConstructionSetsTheZipDefaults) {
  auto a = Open("");
  EXPECT_EQ(a->CompressionMethodToUse, smBestMethod);
  EXPECT_EQ(a->DeflationOption, doNormal);
  EXPECT_EQ(a->PasswordRetries, 3);
  EXPECT_EQ(a->CurrentDisk, 0);
  EXPECT_TRUE(a->StoreOptions.Contains(soStripDrive));
  EXPECT_EQ(a->SpanningThreshold(), 0);
  EXPECT_TRUE(a->TempDirectory.empty());
  ASSERT_NE(a->EndRecord, nullptr);
}

// The third entry is a directory entry with no data.
TEST_F(ZipLoad, ReadsEveryDirectoryRecordInOrder) {
  ZipEntry big{"docs/readme.txt", std::string(300, 'r')};
  // The CRC is set by hand and does not match the data; the test expects it back unchanged, so
  // loading does not recompute checksums.
  big.crc = 0xDEADBEEF;
  const std::string bytes = BuildZip({{"a.txt", "alpha"}, big, {"docs/", ""}}, "the comment");
  auto a = Load(bytes);
  EXPECT_EQ(Names(*a), (std::vector<std::string>{"a.txt", "docs/readme.txt", "docs/"}));
  const TAbZipItem* item = a->ZipItem(1);
  EXPECT_EQ(item->PackedSize(), 300);
  EXPECT_EQ(item->Checksum(), 0xDEADBEEFu);
  // The second local header follows the first: a 30-byte fixed header, the 5-byte name "a.txt" and
  // the 5 bytes of "alpha", giving 40.
  EXPECT_EQ(item->LocalHeaderOffset(), 30 + 5 + 5);
  EXPECT_EQ(item->PendingAction, iaUnchanged);
  // A lookup by name in a different letter case still finds index 1.
  EXPECT_EQ(a->Items.IndexOfName("DOCS/README.TXT"), 1);
  EXPECT_EQ(a->ArchiveComment(), "the comment");
  EXPECT_EQ(a->State, stReady);
  EXPECT_FALSE(a->Spanned);
  EXPECT_FALSE(a->SelfExtracting);
  EXPECT_EQ(a->StubLength, 0);
  EXPECT_FALSE(a->Modified);
}

// None of these inputs has a directory; each must still reach stReady with no items rather than
// being refused.
TEST_F(ZipLoad, EmptyFileAndEmptyArchivesLoadWithoutItems) {
  EndFields commented;
  commented.comment = "just a comment";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"end record only, at offset 0", testing::EndRecord({})},
      {"end record with a comment", testing::EndRecord(commented)},
      {"end record with a long comment", BuildZip({}, std::string(300, '#'))},
  };
  for (const auto& c : cases) {
    auto a = Load(c.bytes);
    EXPECT_EQ(a->ItemCount(), 0) << c.what;
    EXPECT_EQ(a->State, stReady) << c.what;
  }
}

// The end record is made to claim twice the entries that are really there, which shows what
// progress is measured against.
TEST_F(ZipLoad, ProgressCountsAgainstTheEntriesTheEndRecordClaims) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 10; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  std::string bytes = BuildZip(entries);
  // With no comment, the end record is the last 22 bytes, and its total-entries field sits 10
  // bytes into it.
  bytes.replace(bytes.size() - 22 + 10, 2, Le16(20));  // total entries: 20
  auto a = Open(bytes);
  std::vector<int> progress;
  a->OnArchiveProgress = [&](TObject*, uint8_t p, bool&) { progress.push_back(p); };
  a->LoadCatalog();
  EXPECT_EQ(a->ItemCount(), 10);
  // Ten records counted against a claimed 20 give 5% per record (1/20 is 5, 10/20 is 50), and the
  // finished load reports 100 even though 50 was the last per-record value.
  EXPECT_EQ(progress, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 100}));
}

// The end record's directory size must describe what was read: a directory offset that skips
// records would hide entries from every listing and test, and so would a count with no
// directory behind it. A wrong count over records that are there is tolerated, as other readers
// tolerate it. An empty file is no archive when it is opened to be read.
TEST_F(ZipLoad, DirectoryThatDisagreesWithTheEndRecordIsRefused) {
  std::vector<ZipEntry> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({"f" + std::to_string(i), "x"});
  const std::string good = BuildZip(ten);
  const size_t end_at = good.size() - 22;
  // The directory starts after ten local headers of 30 bytes, a 2-byte name "fN" and 1 byte of
  // data: 10 × 33 = 330.
  const size_t first_record = 10 * (30 + 2 + 1);
  // Each central record is the 46-byte fixed part plus the 2-byte name, with no extra field or
  // comment.
  const size_t record_length = 46 + 2;
  auto patched = [&](size_t At, const std::string& With) {
    return testing::Patched(good, At, With);
  };
  // Offsets 8 and 10 in the end record hold the entries on this disk and the total; both wrong
  // counts still load all ten records.
  for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"count of 20 over ten records", patched(end_at + 10, Le16(20))},
           {"count of 9 over ten records", patched(end_at + 8, Le16(9) + Le16(9))}}) {
    auto a = Open(bytes);
    a->LoadCatalog();
    EXPECT_EQ(a->ItemCount(), 10) << what;
  }
  EndFields phantom;
  // The record claims five entries while its directory size and offset describe nothing.
  phantom.total = phantom.entries_on_disk = 5;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"offset skipping the first record",
       patched(end_at + 16, Le32(static_cast<uint32_t>(first_record + record_length)))},
      {"offset past the directory", patched(end_at + 16, Le32(static_cast<uint32_t>(
                                                          first_record + 10 * record_length)))},
      {"directory size one short", patched(end_at + 12, Le32(10 * record_length - 1))},
      {"directory size one long", patched(end_at + 12, Le32(10 * record_length + 1))},
      {"end record claiming 5 entries and no directory", testing::EndRecord(phantom)},
      {"empty file", ""},
  };
  // Each of these must be refused as an invalid archive, not as a read error.
  for (const auto& c : cases) {
    auto a = Open(c.bytes);
    EXPECT_THROW(a->LoadCatalog(), EAbZipInvalid) << c.what;
  }
  // Opened to be written, an empty file is a new archive.
  TAbZipArchive created(dir.Write("new.zip", ""), fmOpenReadWrite | fmShareDenyWrite);
  EXPECT_NO_THROW(created.LoadCatalog());
  EXPECT_EQ(created.ItemCount(), 0);
}

TEST_F(ZipLoad, AbortWhileLoadingClosesTheArchive) {
  auto a = Open(BuildZip({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // Asks to abort once two items are loaded, that is, on the progress call after the second
  // record.
  a->OnArchiveProgress = [&](TObject*, uint8_t, bool& abort) { abort = a->ItemCount() == 2; };
  EXPECT_THROW(a->LoadCatalog(), EAbUserAbort);
  // An abort closes the archive, but the two items already read stay in the list; later operations
  // see a closed archive and raise EAbNoArchive.
  EXPECT_EQ(a->State, stClosed);
  EXPECT_EQ(a->ItemCount(), 2);
  EXPECT_THROW(a->ExtractMatching("*.*"), EAbNoArchive);
}

// Unlike the damaged archives below, these leave the archive closed, and OnLoad still fires on the
// failed load.
TEST_F(ZipLoad, FilesThatAreNoArchive) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text", "This is not an archive, just some text.\n"},
      {"program without an archive", "MZ" + std::string(500, '\x90')},
      {"two bytes", "ab"},
      {"one byte", "x"},
      // Shorter than an end record, whatever they begin with.
      {"an end record's signature and a little", std::string("PK\x05\x06") + "abc"},
      {"an end record one byte short", testing::EndRecord({}).substr(0, 21)},
      {"a local header's signature", "PK\x03\x04"},
  };
  for (const auto& c : cases) {
    auto a = Open(c.bytes);
    bool loaded = false;
    a->OnLoad = [&](TObject*) { loaded = true; };
    EXPECT_THROW(a->LoadCatalog(), EAbZipInvalid) << c.what;
    EXPECT_EQ(a->State, stClosed) << c.what;
    EXPECT_TRUE(loaded) << c.what;
  }
}

// ZIP64 records between the directory and the end record, whose fields point to them or, with
// PlainEnd, to the directory itself.
std::string Zip64Archive(bool PlainEnd) {
  // The ZIP64 end record and its locator follow the single entry's central record, and the classic
  // end record comes last.
  ZipEntry e{"big.bin", "data"};
  const std::string local = testing::LocalHeader(e) + e.data;
  const std::string central = testing::CentralHeader(e, 0);
  const uint32_t dir_offset = static_cast<uint32_t>(local.size());
  const uint32_t z64_offset = dir_offset + static_cast<uint32_t>(central.size());
  // The ZIP64 end record in the standard field order: signature, size of the rest of the record
  // (44), version made by and needed, two disk numbers, then 64-bit entry counts, directory size
  // and directory offset, each written as a low and a high Le32.
  const std::string z64_end = Le32(0x06064B50) + Le32(44) + Le32(0) + Le16(45) + Le16(45) +
                              Le32(0) + Le32(0) + Le32(1) + Le32(0) + Le32(1) + Le32(0) +
                              Le32(static_cast<uint32_t>(central.size())) + Le32(0) +
                              Le32(dir_offset) + Le32(0);
  // The locator gives the disk that holds the ZIP64 end record, its 64-bit offset and the total
  // number of disks.
  const std::string locator = Le32(0x07064B50) + Le32(0) + Le32(z64_offset) + Le32(0) + Le32(1);
  EndFields end;
  // All-ones counts, size and offset are the standard markers that tell a reader to take those
  // values from the ZIP64 record.
  end.entries_on_disk = end.total = PlainEnd ? 1 : 0xFFFF;
  end.size = PlainEnd ? static_cast<uint32_t>(central.size()) : 0xFFFFFFFF;
  end.offset = PlainEnd ? dir_offset : 0xFFFFFFFF;
  return local + central + z64_end + locator + testing::EndRecord(end);
}

// Every case here ends with the archive still in stReady, whichever exception is raised.
TEST_F(ZipLoad, DamagedArchivesRaiseTheRightException) {
  const std::string good = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const size_t end_at = good.size() - 22;
  // Two local headers precede the directory: 30 + 5 + 5 for "a.txt"/"alpha" and 30 + 5 + 4 for
  // "b.txt"/"beta", giving 79.
  const size_t dir_at = 30 + 5 + 5 + 30 + 5 + 4;
  auto patched = [&](size_t At, const std::string& With) {
    return testing::Patched(good, At, With);
  };
  EndFields far;
  far.total = 1;
  far.offset = 1 << 30;
  EndFields false_end;
  // The comment holds an end-record signature followed by 18 zero bytes, which is an end record's
  // full 22-byte length, placed after the real one.
  false_end.comment = "xx" + std::string("PK\x05\x06", 4) + std::string(18, '\0');

  // The kind of exception each case expects, checked by the catch clause that receives it.
  enum Kind { kInvalid, kRead };
  const struct {
    const char* what;
    std::string bytes;
    Kind kind;
  } cases[] = {
      {"directory record with a wrong signature", patched(dir_at + 2, "\x03\x04"), kInvalid},
      {"end record whose directory starts too late", patched(end_at + 16, Le32(dir_at + 1)),
       kInvalid},
      {"directory offset beyond the file", patched(end_at + 16, Le32(1 << 30)), kRead},
      {"directory offset of 2 GiB and more", patched(end_at + 16, Le32(0xFFFFFFF0)), kRead},
      {"directory offset beyond a lone end record", testing::EndRecord(far), kRead},
      {"name length past the end of the file", patched(dir_at + 28, Le16(0xFFFF)), kRead},
      {"comment longer than the file", patched(end_at + 20, Le16(500)), kRead},
      {"directory cut short", good.substr(0, dir_at + 20) + good.substr(end_at), kRead},
      {"zeros between directory and end record",
       good.substr(0, end_at) + std::string(64, '\0') + good.substr(end_at), kInvalid},
      {"comment holding a false end record", BuildZip({{"a.txt", "x"}}, false_end.comment), kRead},
  };
  // An exception of any other type escapes the loop and fails the test.
  for (const auto& c : cases) {
    auto a = Open(c.bytes);
    try {
      a->LoadCatalog();
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EAbZipInvalid&) {
      EXPECT_EQ(c.kind, kInvalid) << c.what;
    } catch (const EReadError&) {
      EXPECT_EQ(c.kind, kRead) << c.what;
    }
    EXPECT_EQ(a->State, stReady) << c.what;
  }
}

// A memory stream that holds only a local header's signature, with no end record, raises the
// spanning-stream error rather than EAbZipInvalid.
TEST_F(ZipLoad, DirectoryWithoutAnEndRecordOnAMemoryStreamIsRefused) {
  auto a = Open("");
  auto memory = std::make_unique<TMemoryStream>();
  const std::string bytes = "PK\x03\x04 and nothing else";
  memory->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Replaces the file stream that Open created, so LoadCatalog reads from memory.
  a->Stream = std::move(memory);
  EXPECT_THROW(a->LoadCatalog(), EAbZipBadSpanStream);
  EXPECT_EQ(a->State, stReady);
}

TEST_F(ZipLoad, ArchiveInMemoryLoads) {
  auto a = Open("");
  auto memory = std::make_unique<TMemoryStream>();
  const std::string bytes = BuildZip({{"m.txt", "memory"}});
  memory->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  a->Stream = std::move(memory);
  a->LoadCatalog();
  EXPECT_EQ(Names(*a), (std::vector<std::string>{"m.txt"}));
}

TEST_F(ZipLoad, ProgramStubInFrontGivesTheStubLength) {
  // Items at 45056 and 60000 behind an "MZ" program; the offsets count the stub.
  std::string stub = "MZ" + std::string(45056 - 2, '\0');
  // The data length is chosen so that the second header lands at 60000: a 45056-byte stub, a
  // 30-byte header, the 9-byte name "first.txt", then 60000 − 45056 − 39 bytes of data.
  ZipEntry first{"first.txt", std::string(60000 - 45056 - 30 - 9, 'f')};
  // The stub is passed to the builder, so the offsets written already count it, as the test's
  // comment says.
  const std::string bytes = BuildZip({first, {"second.txt", "s"}}, "", stub);
  auto a = Load(bytes, "setup.exe");
  ASSERT_EQ(a->ItemCount(), 2);
  EXPECT_EQ(a->ZipItem(1)->LocalHeaderOffset(), 60000);
  EXPECT_TRUE(a->SelfExtracting);
  EXPECT_EQ(a->StubLength, 45056);
}

TEST_F(ZipLoad, InfoZipSelfExtractorLoads) {
  // The Info-ZIP extractor stub with an archive appended and its offsets adjusted by zip -A.
  const char* stub_path = "/usr/bin/unzipsfx";
  // The test depends on both the extractor stub and the zip tool being available on the host.
  ZIPKIT_REQUIRE_TOOL(stub_path);
  ZIPKIT_REQUIRE_TOOL("zip");
  const std::string zip_path =
      dir.Write("payload.zip", BuildZip({{"one.txt", "1"}, {"two.txt", "22"}}));
  const std::string sfx = dir / "payload.sfx";
  std::filesystem::copy_file(stub_path, sfx);
  const auto stub_size = static_cast<int32_t>(std::filesystem::file_size(sfx));
  // zip -A rewrites the appended archive's offsets so that they count the stub in front of it.
  const std::string cmd = "cat '" + zip_path + "' >> '" + sfx + "' && zip -q -A '" + sfx + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  TAbZipArchive a(sfx, kRead);
  a.LoadCatalog();
  EXPECT_EQ(Names(a), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_TRUE(a.SelfExtracting);
  EXPECT_EQ(a.StubLength, stub_size);
  // After adjustment, the first entry starts right after the stub.
  EXPECT_EQ(a.ZipItem(0)->LocalHeaderOffset(), stub_size);
}

// A stub put in front without adjusting the offsets: the directory is found where it really is
// (right before the end record), and every offset moves by the stub's length.
TEST_F(ZipLoad, StubWhoseOffsetsDoNotCountItIsFoundFromTheDirectory) {
  // 1002 bytes in front with unadjusted offsets, so the loader has to shift every offset by 1002.
  const std::string bytes =
      "MZ" + std::string(1000, '\0') + BuildZip({{"a.txt", "x"}, {"b.txt", "yy"}});
  auto a = Open(bytes);
  a->LoadCatalog();
  ASSERT_EQ(a->ItemCount(), 2);
  EXPECT_EQ(a->ZipItem(0)->LocalHeaderOffset(), 1002);
  // The shifted offset of the second item points at a local header signature in the real bytes.
  EXPECT_EQ(bytes.substr(static_cast<size_t>(a->ZipItem(1)->LocalHeaderOffset()), 4), "PK\x03\x04");
}

// ZIP64 end records: read whether the classic record defers to them (all ones) or not; where
// both are there, the ZIP64 values hold.
TEST_F(ZipLoad, Zip64EndRecordsAreRead) {
  // false makes the classic record defer to ZIP64; true gives it real values as well.
  for (const bool plain_end : {false, true}) {
    auto a = Open(Zip64Archive(plain_end));
    a->LoadCatalog();
    ASSERT_EQ(a->ItemCount(), 1) << plain_end;
    EXPECT_EQ(a->ZipItem(0)->StoredName(), "big.bin");
    EXPECT_EQ(a->ZipItem(0)->UnpackedSize(), 4);
  }
}

TEST_F(ZipLoad, ItemAccessGoesThroughTheHooks) {
  auto a = Load(BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}}));
  std::vector<std::pair<int32_t, std::string>> failures;
  a->OnProcessItemFailure = [&](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass,
                                int32_t code) {
    failures.push_back({code, item->StoredName()});
  };
  // With no ExtractHook, extraction reports code 3 through OnProcessItemFailure instead of
  // raising.
  a->ExtractByIndex(0, "");  // no hook installed: reported, not raised
  EXPECT_EQ(failures, (std::vector<std::pair<int32_t, std::string>>{{3, "a.txt"}}));
  // Verifying and unpacking raise without their hooks, and insertion raises in both forms.
  EXPECT_THROW(a->VerifyItemAt(0), EAbZipNoExtraction);
  EXPECT_THROW(a->UnpackItemToStreamAt(0, nullptr), EAbZipNoExtraction);
  TMemoryStream out;
  EXPECT_THROW(a->InsertItem(*a->ZipItem(0), out), EAbZipNoInsertion);
  EXPECT_THROW(a->InsertItemFromStream(*a->ZipItem(0), out), EAbZipNoInsertion);

  std::vector<std::string> calls;
  a->ExtractHook = [&](TAbZipArchive& archive, TAbZipItem& item, const std::string& name) {
    EXPECT_EQ(&archive, a.get());
    // While a hook runs, the archive's CurrentItem is the item being handled.
    EXPECT_EQ(archive.CurrentItem, &item);
    calls.push_back("extract " + item.StoredName() + " -> " + name);
  };
  a->ExtractToStreamHook = [&](TAbZipArchive&, TAbZipItem& item, TStream* stream) {
    calls.push_back("stream " + item.StoredName() + (stream ? " +" : " -"));
  };
  a->VerifyHook = [&](TAbZipArchive&, TAbZipItem& item) {
    calls.push_back("verify " + item.StoredName());
  };
  a->ExtractMatching("*.*");
  a->ExtractByIndex(1, "other.out");
  a->UnpackItemToStreamAt(1, &out);
  a->VerifyItemAt(0);
  // ExtractMatching("*.*") extracts each item under its own stored name, in index order, before
  // the calls made by index.
  EXPECT_EQ(calls, (std::vector<std::string>{"extract a.txt -> a.txt", "extract b.txt -> b.txt",
                                             "extract b.txt -> other.out", "stream b.txt +",
                                             "verify a.txt"}));
  // Index 2 is past the two items and raises a list error.
  EXPECT_THROW(a->ZipItem(2), EListError);
}

// Drives and UNC server/share prefixes are dropped, and backslashes become forward slashes.
TEST_F(ZipLoad, StoredNamesOfNewEntries) {
  auto a = Open("");
  const struct {
    TAbStoreOptions options;
    const char* name;
    const char* stored;
  } cases[] = {
      {{soStripDrive, soRemoveDots}, "C:\\..\\..\\DATA\\A.TXT", "DATA/A.TXT"},
      {{soStripDrive, soRemoveDots, soStripPath}, "C:\\..\\..\\DATA\\A.TXT", "A.TXT"},
      {{}, "C:\\dir\\sub\\b.txt", "dir/sub/b.txt"},  // the drive goes always
      {{}, "\\\\server\\share\\dir\\c.txt", "dir/c.txt"},
      {{}, "rel/path\\d.txt", "rel/path/d.txt"},
  };
  for (const auto& c : cases) {
    a->StoreOptions = c.options;
    EXPECT_EQ(a->NormalizeName(c.name), c.stored) << c.name;
    // soStripDrive remains set even after the options are assigned without it.
    EXPECT_TRUE(a->StoreOptions.Contains(soStripDrive));
  }
}

TEST_F(ZipLoad, MadeItemsAreDeflatedEntriesNamedForTheArchive) {
  auto a = Open("");
  a->StoreOptions = {soStripDrive, soRemoveDots};
  // The made item takes its name through the same normalization, so "..\" is removed here.
  auto item = a->MakeItem("..\\sub\\new.txt");
  auto* zip_item = dynamic_cast<TAbZipItem*>(item.get());
  ASSERT_NE(zip_item, nullptr);
  EXPECT_EQ(zip_item->StoredName(), "sub/new.txt");
  // Method 8 is deflate; the new item has no flags and an offset of 0 until it is written.
  EXPECT_EQ(zip_item->Method(), 8);
  EXPECT_EQ(zip_item->Flags(), 0);
  EXPECT_EQ(zip_item->LocalHeaderOffset(), 0);
  EXPECT_FALSE(zip_item->DiskName.empty());
}

TEST_F(ZipLoad, CommentChanges) {
  // The stored comment has an embedded NUL, and ArchiveComment returns only the text before it.
  auto a = Load(BuildZip({{"a.txt", "x"}}, std::string("keep\0drop", 9)));
  EXPECT_EQ(a->ArchiveComment(), "keep");
  a->SetArchiveComment("new comment");
  EXPECT_EQ(a->ArchiveComment(), "new comment");
  // Setting the comment also updates the end record's comment length: 11 for "new comment".
  EXPECT_EQ(a->EndRecord->ZipfileCommentLength, 11);
  EXPECT_TRUE(a->Modified);
  // Modified is reset so the next check shows that the empty comment set it again.
  a->Modified = false;
  a->SetArchiveComment("");
  EXPECT_EQ(a->ArchiveComment(), "");
  EXPECT_TRUE(a->Modified);  // clearing a comment is a change too
}

}  // namespace
}  // namespace zipkit
