// Changes of many entries through a small format of this test: one stored name per line, and a
// writer that carries out the pending actions on the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "host/host.h"
#include "support/paths.h"
#include "tests/support/test_dir.h"

namespace zipkit {
namespace {

using testing::TestDir;

// A format of stored names only, one name per line. Its writer applies the pending actions to the
// list itself, so the tests can watch AddItem, the deletes and the freshens through PendingAction
// and Writes.
class TNamesArchive : public TAbArchive {
 public:
  using TAbArchive::TAbArchive;

  // DiskName is the absolute path below BaseDirectory. The stored name is NormalizeName's result
  // with each backslash turned into a slash, so "sub\c.txt" is stored as "sub/c.txt", which is the
  // form the expectations use.
  std::unique_ptr<TAbArchiveItem> MakeItem(const std::string& FileName) override {
    auto item = std::make_unique<TAbArchiveItem>();
    item->DiskName = host::ExpandFileName(ResolvePath(BaseDirectory(), FileName));
    std::string name = NormalizeName(FileName);
    for (char& c : name)
      if (c == '\\') c = '/';
    item->SetStoredName(name);
    return item;
  }
  void UnpackItemAt(int32_t, const std::string&) override {}
  void UnpackItemToStreamAt(int32_t, TStream*) override {}
  void VerifyItemAt(int32_t) override {}
  void ReadCatalog() override {
    std::string text(static_cast<size_t>(Stream->Size()), '\0');
    Stream->SetPosition(0);
    Stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    // Each line becomes one item. When no '\n' is left, find returns npos, and min clamps it to
    // the size, so a last line without a newline still counts. Example: "a\nb" gives "a" and "b",
    // and an empty file gives no items.
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      auto* item = new TAbArchiveItem;
      item->SetStoredName(text.substr(start, end - start));
      Items.Append(item);
      start = end + 1;
    }
  }
  // Carries out the actions on the list: deleted items leave it.
  void WriteArchive() override {
    ++Writes;
    // Walks from the end so that RemoveAt shifts only items already visited. Writes counts the
    // commits, both explicit ones and AutoSave ones.
    for (int32_t i = ItemCount() - 1; i >= 0; --i) {
      TAbArchiveItem* item = Items.ItemAt(i);
      if (item->PendingAction == iaDelete) Items.RemoveAt(i);
      else item->PendingAction = iaUnchanged;
    }
  }

  int Writes = 0;
};

class ArchiveChanges : public ::testing::Test {
 protected:
  std::unique_ptr<TNamesArchive> Open(const std::string& lines) {
    // Writes the catalog, loads it, then points BaseDirectory at a "disk" folder. The confirm
    // handler refuses only the item named by refuse, and both handlers log the TAbProcessType
    // number with the stored name.
    auto a = std::make_unique<TNamesArchive>(dir.Write("test.names", lines), fmOpenReadWrite);
    a->LoadCatalog();
    std::filesystem::create_directories(dir / "disk");
    a->SetBaseDirectory(dir / "disk");
    a->OnConfirmProcessItem = [this](TObject*, TAbArchiveItem* item, TAbProcessType type,
                                     bool& confirm) {
      confirm = item->StoredName() != refuse;
      trace.push_back("confirm " + std::to_string(type) + " " + item->StoredName());
    };
    a->OnProcessItemFailure = [this](TObject*, TAbArchiveItem* item, TAbProcessType type,
                                     TAbErrorClass, int32_t code) {
      trace.push_back("failure " + std::to_string(type) + " " + item->StoredName() + " " +
                      std::to_string(code));
    };
    return a;
  }
  void DiskFiles(const std::vector<std::string>& names) {
    for (const auto& n : names) {
      std::filesystem::create_directories(std::filesystem::path(dir / ("disk/" + n)).parent_path());
      dir.Write("disk/" + n, n);
    }
  }
  // Renders each item as "<PendingAction number> <stored name>". As printed here, loaded or
  // committed items show 1, added ones 2, deleted ones 3, freshened ones 4 and replaced ones 6.
  static std::vector<std::string> Names(const TAbArchive& a) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < a.ItemCount(); ++i)
      out.push_back(std::to_string(a.Items.ItemAt(i)->PendingAction) + " " +
                    a.Items.ItemAt(i)->StoredName());
    return out;
  }

  TestDir dir;
  std::vector<std::string> trace;
  std::string refuse;
};

TEST_F(ArchiveChanges, AddFilesFindsFilesBelowTheBaseDirectory) {
  DiskFiles({"a.txt", "b.log", "sub/c.txt", "sub/deep/d.txt"});
  std::filesystem::create_directories(dir / "disk/empty");
  const struct {
    const char* what;
    TAbStoreOptions options;
    const char* mask;
    const char* exclude;
    int32_t attributes;
    std::vector<std::string> added;
  } cases[] = {
      {"one folder", {}, "*.txt", "", 0x2F, {"2 a.txt"}},
      {"a folder below", {}, "sub\\*.txt", "", 0x2F, {"2 sub/c.txt"}},
      {"recursing", {soRecurse}, "*.txt", "", 0x2F, {"2 a.txt", "2 sub/c.txt", "2 sub/deep/d.txt"}},
      {"excluding", {soRecurse}, "*.*", "c.*", 0x2F, {"2 a.txt", "2 b.log", "2 sub/deep/d.txt"}},
      {"with folders",
       {soRecurse},
       "*",
       "*.log",
       host::faAnyFile,
       {"2 a.txt", "2 empty/", "2 sub/", "2 sub/c.txt", "2 sub/deep/", "2 sub/deep/d.txt"}},
      {"no folders without paths",
       {soRecurse, soStripPath},
       "*",
       "",
       host::faAnyFile,
       {"2 a.txt", "2 b.log", "2 c.txt", "2 d.txt"}},
  };
  // Each case opens a fresh empty archive, so additions never meet duplicates. Names are sorted
  // because the search order is not fixed.
  for (const auto& c : cases) {
    auto a = Open("");
    a->StoreOptions = c.options;
    a->AddFilesEx(c.mask, c.exclude, c.attributes);
    std::vector<std::string> names = Names(*a);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.added) << c.what;
    EXPECT_EQ(a->Modified, !c.added.empty()) << c.what;
  }
}

TEST_F(ArchiveChanges, AddFilesSkipsTheArchiveAndReportsDuplicates) {
  DiskFiles({"a.txt", "b.txt"});
  auto a = Open("b.txt");
  a->SetBaseDirectory(dir.Native().string());
  a->StoreOptions = {soRecurse};
  // The search starts in the archive's own folder. The archive file itself is passed over, and
  // "disk/b.txt" differs from the loaded "b.txt", so it is added.
  a->AddFiles("*.*", 0x2F);  // finds test.names itself, and disk/a.txt and disk/b.txt
  EXPECT_EQ(Names(*a), (std::vector<std::string>{"1 b.txt", "2 disk/a.txt", "2 disk/b.txt"}));

  // A name already held is reported, unless the options freshen or replace it.
  a->SetBaseDirectory(dir / "disk");
  trace.clear();
  // The same stored name with neither soFreshen nor soReplace reaches AddItem, which reports a
  // prAdd failure with code 7. With soReplace it goes through ChangeFromFile and is confirmed as
  // prReplace (5), and the count stays at 3.
  a->AddFiles("b.txt", 0x2F);
  EXPECT_EQ(trace, (std::vector<std::string>{"failure 0 b.txt 7"}));
  trace.clear();
  a->StoreOptions.Include(soReplace);
  a->AddFiles("b.txt", 0x2F);
  EXPECT_EQ(trace, (std::vector<std::string>{"confirm 5 b.txt"}));
  EXPECT_EQ(a->Items.ItemAt(0)->PendingAction, iaReplace);
  EXPECT_EQ(a->ItemCount(), 3);
}

// The entry is replaced or freshened from the file that was found, also where its stored name
// alone would lead to another file (or none).
TEST_F(ArchiveChanges, AddFilesReplacesFromTheFileItFound) {
  DiskFiles({"sub/b.txt", "b.txt"});
  auto a = Open("b.txt");
  a->StoreOptions = {soStripPath, soReplace};
  // soStripPath stores "sub\b.txt" as "b.txt". That replaces the loaded entry, yet DiskName stays
  // the file that was found, not disk/b.txt.
  a->AddFiles("sub\\b.txt", 0x2F);
  ASSERT_EQ(a->ItemCount(), 1);
  EXPECT_EQ(a->Items.ItemAt(0)->PendingAction, iaReplace);
  EXPECT_EQ(a->Items.ItemAt(0)->DiskName, host::ExpandFileName(dir / "disk/sub/b.txt"));

  a->Commit();
  trace.clear();
  a->StoreOptions = {soStripPath, soFreshen};
  // The item gets the date from the high 16 bits of the stamp and the time from the low 16 bits,
  // so DiskFileChanged sees equal values. Raising the time by one makes them differ, and prFreshen
  // (3) is confirmed.
  const int64_t stamp = host::FileAge(dir / "disk/sub/b.txt");
  a->Items.ItemAt(0)->SetFileDate(static_cast<uint16_t>(stamp >> 16));
  a->Items.ItemAt(0)->SetFileTime(static_cast<uint16_t>(stamp));
  a->AddFiles("sub\\b.txt", 0x2F);  // same date and time: nothing to freshen
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(a->Items.ItemAt(0)->PendingAction, iaUnchanged);
  a->Items.ItemAt(0)->SetFileTime(static_cast<uint16_t>(stamp + 1));
  a->AddFiles("sub\\b.txt", 0x2F);
  EXPECT_EQ(trace, (std::vector<std::string>{"confirm 3 b.txt"}));
  EXPECT_EQ(a->Items.ItemAt(0)->PendingAction, iaFreshen);
}

TEST_F(ArchiveChanges, DeleteFilesMarksWhatTheMaskSelects) {
  auto a = Open("a.txt\nb.txt\nsub/c.txt\nkeep.dat");
  refuse = "b.txt";
  // The loop runs from the end, so b.txt is confirmed before a.txt. sub/c.txt is excluded by the
  // second mask, and keep.dat does not match "*.txt". The refused b.txt keeps action 1.
  a->DeleteFilesEx("*.txt", "sub\\*.*");
  EXPECT_EQ(Names(*a),
            (std::vector<std::string>{"3 a.txt", "1 b.txt", "1 sub/c.txt", "1 keep.dat"}));
  EXPECT_EQ(trace, (std::vector<std::string>{"confirm 1 b.txt", "confirm 1 a.txt"}));
  EXPECT_TRUE(a->Modified);
  a->Commit();
  EXPECT_EQ(Names(*a), (std::vector<std::string>{"1 b.txt", "1 sub/c.txt", "1 keep.dat"}));

  // With AutoSave each deletion is written at once; the loop still meets every item.
  refuse.clear();
  // Each of the three deletions commits at once. Four writes come from the earlier Commit plus
  // three AutoSaves. Afterwards an empty list makes ItemAt(0) raise EListError.
  a->AutoSave = true;
  a->DeleteFiles("*.*");
  EXPECT_EQ(a->ItemCount(), 0);
  EXPECT_EQ(a->Writes, 4);
  a->AutoSave = false;
  EXPECT_THROW(a->DeleteAt(0), EListError);
}

TEST_F(ArchiveChanges, FreshenFilesTakesOnlyChangedFilesAndReplaceFilesTakesAll) {
  DiskFiles({"same.txt", "newer.txt"});
  auto a = Open("same.txt\nnewer.txt\nmissing.txt\nother.dat");
  const int64_t stamp = host::FileAge(dir / "disk/same.txt");
  a->Items.ItemAt(0)->SetFileDate(static_cast<uint16_t>(stamp >> 16));
  a->Items.ItemAt(0)->SetFileTime(static_cast<uint16_t>(stamp));
  // same.txt carries the disk stamp and is left alone. newer.txt differs and is freshened.
  // missing.txt has no disk file, so the failure thrown by DiskFileChanged is reported as
  // prFreshen with code 0 and it is not confirmed. other.dat does not match.
  a->FreshenFiles("*.txt");
  EXPECT_EQ(Names(*a), (std::vector<std::string>{"1 same.txt", "4 newer.txt", "1 missing.txt",
                                                 "1 other.dat"}));
  EXPECT_EQ(trace, (std::vector<std::string>{"confirm 3 newer.txt", "failure 3 missing.txt 0"}));
  const std::string disk_name = a->Items.ItemAt(1)->DiskName;
  EXPECT_EQ(host::ExpandFileName(disk_name), host::ExpandFileName(dir / "disk/newer.txt"));

  trace.clear();
  // Replace checks no dates, so every selected item, missing.txt included, is confirmed as
  // prReplace. newer.txt is excluded and keeps its freshen.
  a->ReplaceFilesEx("*.*", "newer.*");
  EXPECT_EQ(Names(*a), (std::vector<std::string>{"6 same.txt", "4 newer.txt", "6 missing.txt",
                                                 "6 other.dat"}));
  EXPECT_EQ(trace, (std::vector<std::string>{"confirm 5 same.txt", "confirm 5 missing.txt",
                                             "confirm 5 other.dat"}));
}

}  // namespace
}  // namespace zipkit
