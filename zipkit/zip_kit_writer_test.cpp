// The zipper's changing operations and its save events.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/errors.h"
#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "zipkit/zip_kit.h"

namespace zipkit {
namespace {

using testing::FixtureEntry;
using testing::TestDir;
using testing::ZipFixture;

// Builds zip bytes with one fixture entry per pair, in the given order; only each entry's name and
// data are set, so every other entry setting keeps the fixture's default.
std::vector<uint8_t> StoredArchive(
    const std::vector<std::pair<std::string, std::string>>& Entries) {
  ZipFixture zip;
  for (const auto& [name, data] : Entries) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    zip.Add(e);
  }
  return zip.Bytes();
}

// Reads the opened archive's item list by index, from 0 up to its current item count, so pending
// deletions still show until a save removes them.
std::vector<std::string> Names(TAbZipKit& Kit) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Kit.OpenedArchive()->ItemCount(); ++i)
    names.push_back(Kit.ItemAtIndex(i)->StoredName());
  return names;
}

TEST(ZipKitWriter, EveryChangeNeedsAnOpenArchive) {
  TAbZipKit kit;
  // Each lambda runs one changing call on a kit that was never given a file name; Move and Replace
  // get null items, so they must fail on the missing archive before they touch the item.
  const std::vector<std::function<void()>> changes = {
      [&] { kit.AddFiles("*.*", 0x2F); },
      [&] { kit.AddFilesEx("*.*", "*.tmp", 0x2F); },
      [&] { kit.DeleteAt(0); },
      [&] { kit.DeleteFiles("*.*"); },
      [&] { kit.DeleteFilesEx("*.*", "a.*"); },
      [&] { kit.FreshenFiles("*.*"); },
      [&] { kit.FreshenFilesEx("*.*", "a.*"); },
      [&] { kit.Move(nullptr, "b"); },
      [&] { kit.Replace(nullptr); },
      [&] { kit.Save(); },
      [&] { kit.WriteArchiveComment("c"); },
  };
  // Streaming the index names which change failed to throw.
  for (size_t i = 0; i < changes.size(); ++i) EXPECT_THROW(changes[i](), EAbNoArchive) << i;
}

TEST(ZipKitWriter, ChangesNotifyAndTheSaveAsksFirst) {
  TestDir dir;
  dir.Write("a.zip", StoredArchive({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}}));
  TAbZipKit kit;
  std::vector<std::string> log;
  bool allow = false;
  kit.OnChange = [&](TObject* S) { log.push_back(S == &kit ? "change" : "change?"); };
  kit.OnConfirmSave = [&](TObject* S, bool& Confirm) {
    log.push_back(S == &kit ? "confirm save" : "confirm save?");
    Confirm = allow;
  };
  kit.OnSave = [&](TObject* S) { log.push_back(S == &kit ? "saved" : "saved?"); };
  kit.SetFileName(dir.Path("a.zip"));
  // Clears whatever opening the file logged, so only the edits below are compared.
  log.clear();

  kit.DeleteFiles("b.txt");
  // Index 2 is still c.txt here, because the deleted b.txt keeps its slot until the save; the
  // backslash in the new name is stored as a forward slash once saved.
  kit.Move(kit.ItemAtIndex(2), "sub\\c2.txt");
  kit.WriteArchiveComment("kit comment");
  kit.Save();  // refused: nothing is written
  // Delete and Move each fire OnChange and the comment write fires nothing; the refused Save still
  // asks first and then fires OnChange, and the archive stays Modified.
  EXPECT_EQ(log, (std::vector<std::string>{"change", "change", "confirm save", "change"}));
  EXPECT_TRUE(kit.OpenedArchive()->Modified);
  const std::string before = dir.Read("a.zip");

  log.clear();
  allow = true;
  kit.Save();
  // With Confirm set to true, the order is ask, then OnSave, then OnChange.
  EXPECT_EQ(log, (std::vector<std::string>{"confirm save", "saved", "change"}));
  EXPECT_NE(dir.Read("a.zip"), before);
  EXPECT_EQ(Names(kit), (std::vector<std::string>{"a.txt", "sub/c2.txt"}));

  // Opening the same path again reads the rewritten file from disk, so names and comment here come
  // from the saved bytes.
  kit.SetFileName(dir.Path("a.zip"));  // reloads what was written
  EXPECT_EQ(Names(kit), (std::vector<std::string>{"a.txt", "sub/c2.txt"}));
  EXPECT_EQ(kit.OpenedArchive()->ArchiveComment(), "kit comment");
  std::filesystem::create_directory(dir.Native("out"));
  kit.SetBaseDirectory(dir.Path("out"));
  kit.ExtractMatching("*.*");
  // Without eoRestorePath the entry's folder is dropped, so sub/c2.txt lands directly in out.
  EXPECT_EQ(dir.Read("out/c2.txt"), "gamma");
  EXPECT_EQ(dir.Read("out/a.txt"), "alpha");
}

TEST(ZipKitWriter, ClosingCommitsAndAFailedCommitIsDropped) {
  TestDir dir;
  dir.Write("a.zip", StoredArchive({{"a.txt", "alpha"}, {"b.txt", "beta"}}));
  TAbZipKit kit;
  kit.SetFileName(dir.Path("a.zip"));
  kit.DeleteAt(0);
  // Closing with a pending delete writes it, as the reopened list below shows.
  kit.CloseFile();  // commits
  kit.SetFileName(dir.Path("a.zip"));
  EXPECT_EQ(Names(kit), std::vector<std::string>{"b.txt"});

  // A spanned set is never rewritten; closing ignores the failure and drops the change.
  kit.SetSpanningThreshold(65536);
  const std::string before = dir.Read("a.zip");
  // Marking the archive as spanned makes any rewrite fail.
  kit.OpenedArchive()->Spanned = true;
  kit.DeleteAt(0);
  EXPECT_THROW(kit.Save(), EAbZipSpanOverwrite);
  // CloseFile swallows the same failure and drops the delete, leaving the file byte for byte as
  // before.
  kit.CloseFile();
  EXPECT_EQ(dir.Read("a.zip"), before);
}

// Through the compressor: new entries at every setting read back through the zip kit.
TEST(ZipKitWriter, AddedFilesComeBackThroughTheCompressor) {
  TestDir dir;
  std::string text;
  // The 3000 lines repeat over 97 distinct numbers, about 58 KB of highly repetitive text that any
  // deflate setting shrinks below a quarter of its size.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of the text\n";
  std::filesystem::create_directories(dir.Native("src/sub"));
  dir.Write("src/text.txt", std::vector<uint8_t>(text.begin(), text.end()));
  dir.Write("src/sub/bytes.bin", std::vector<uint8_t>(70000, 0xA5));
  const struct {
    TAbZipSupportedMethod method;
    TAbZipDeflationOption option;
    const char* password;
  } cases[] = {
      {smStored, doNormal, ""},       {smDeflated, doSuperFast, ""}, {smBestMethod, doFast, ""},
      {smBestMethod, doMaximum, ""},  {smBestMethod, doNormal, "pw"}, {smStored, doNormal, "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.option) + " " + c.password);
    // Each case starts with no archive and an empty output folder.
    std::filesystem::remove(dir.Native("a.zip"));
    std::filesystem::remove_all(dir.Native("out"));
    std::filesystem::create_directory(dir.Native("out"));
    TAbZipKit kit;
    kit.SetCompressionMethodToUse(c.method);
    kit.SetDeflationOption(c.option);
    kit.SetPassword(c.password);
    kit.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
    kit.SetBaseDirectory(dir.Path("src"));
    kit.SetFileName(dir.Path("a.zip"));
    // faAnyFile also matches folders, so sub gets its own "sub/" entry.
    kit.AddFiles("*", host::faAnyFile);
    kit.Save();
    // A folder's own entries, then its subfolders'.
    EXPECT_EQ(Names(kit), (std::vector<std::string>{"sub/", "text.txt", "sub/bytes.bin"}));
    const TAbZipItem& item = *kit.ItemAtIndex(1);
    // Method 0 is stored and 8 is deflate; smBestMethod is expected to choose deflate for this
    // text.
    EXPECT_EQ(item.Method(), c.method == smStored ? 0 : 8);
    EXPECT_EQ(item.Encrypted(), *c.password != '\0');
    // The stored bound of 100000 only has to exceed the raw text size, since stored data is not
    // shrunk.
    EXPECT_LT(item.PackedSize(),
              c.method == smStored ? 100000 : static_cast<int32_t>(text.size()) / 4);
    kit.SetFileName(dir.Path("a.zip"));
    // eoRestorePath keeps sub/bytes.bin under out/sub, and eoCreateDirs lets that folder be made.
    kit.SetExtractOptions({eoCreateDirs, eoRestorePath});
    kit.SetBaseDirectory(dir.Path("out"));
    kit.ExtractMatching("*.*");
    EXPECT_EQ(dir.Read("out/text.txt"), text);
    EXPECT_EQ(dir.Read("out/sub/bytes.bin"), std::string(70000, '\xA5'));
  }
}

}  // namespace
}  // namespace zipkit
