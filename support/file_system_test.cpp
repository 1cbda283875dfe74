/*
 * Exercises the folder, temporary-name, drive, enumeration and truncation helpers against a real
 * folder tree. FileSystemTest gives each test an empty folder of its own, Engine spells paths
 * inside it in the backslash form the helpers take, and Touch puts one-byte files there. Tests
 * build the tree with std::filesystem, call the helper, then check the outcome through
 * std::filesystem or the host functions. HostileNames only checks that odd inputs either return or
 * raise the exception types the helpers declare, with nothing else escaping.
 */
#include "support/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/exceptions.h"
#include "host/host.h"
#include "host/stream.h"
#include "support/errors.h"
#include "support/paths.h"
#include "tests/testing/unprivileged.h"

namespace zipkit {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, given to the engine in its own form ("\" between folders).
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name both go into the folder name, so concurrent test
    // processes and different tests never share a folder.
    dir_ = fs::temp_directory_path() /
           ("zipkit_fs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process id and test name is cleared first, so
    // every test starts empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Owner write access is added back to the test folder before removal; the error_code overloads
    // keep a failing cleanup from throwing out of TearDown.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Engine(const std::string& rel = "") const {
    // With no argument the folder itself comes back without a trailing separator, so cases append
    // "\\" or a name to it themselves.
    std::string s = (rel.empty() ? dir_ : dir_ / rel).string();
    // A POSIX path such as /tmp/zipkit_fs_1_X/a becomes \tmp\zipkit_fs_1_X\a, the form the engine
    // reads.
    ToBackslashes(s);
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }
  // The parent folder must already exist; the stream is closed at the end of the statement, so the
  // byte is on disk when Touch returns.
  void Touch(const std::string& rel) const { std::ofstream((dir_ / rel).string()) << "x"; }

  fs::path dir_;
};

TEST_F(FileSystemTest, FolderExists) {
  Touch("file");
  struct Case {
    std::string name;
    bool want;
  };
  // A trailing "\" is accepted, a regular file is not a folder, and names holding "*" or "?" are
  // refused rather than matched; a run of 300 backslashes resolves to the root on this host.
  const Case cases[] = {
      {Engine(), true},           {Engine() + "\\", true},     {Engine("file"), false},
      {Engine("none"), false},    {Engine() + "\\*", false},   {Engine() + "?", false},
      {"", false},                {std::string(300, '\\'), true},  // the root, here
  };
  for (const Case& c : cases) EXPECT_EQ(FolderExists(c.name), c.want) << c.name;
}

TEST_F(FileSystemTest, MakeFolderPathCreatesEveryLevel) {
  const std::string path = Engine("a\\b\\c");
  MakeFolderPath(path);
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  // Calling again on a path that fully exists, here with a trailing separator, must not raise.
  MakeFolderPath(path + "\\");  // present already: nothing to do
  MakeFolderPath(Engine("a\\b\\d\\"));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "d"));
}

TEST_F(FileSystemTest, MakeFolderPathRaisesTheSystemCode) {
  Touch("file");
  try {
    // "file" is a regular file, so it is not taken as an existing folder; creating it as a folder
    // fails and the system reports EEXIST.
    MakeFolderPath(Engine("file\\sub\\deeper"));
    ADD_FAILURE() << "nothing raised";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, EEXIST);  // the file stands where the folder should be made
    EXPECT_FALSE(e.Message().empty());
  }
}

TEST_F(FileSystemTest, MakeFolderPathInAReadOnlyFolder) {
  fs::create_directories(dir_ / "ro");
  // The folder becomes read and search only for its owner, so creating "x" inside it must fail for
  // that user.
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write into the folder anyway: the attempt runs as a user its mode binds.
  EXPECT_TRUE(zipkit::testing::RunUnprivileged(dir_, [&] {
    // Guards the test itself: if the running user could still write into "ro", the expected
    // failure below would prove nothing.
    ASSERT_NE(::access((dir_ / "ro").c_str(), W_OK), 0);
    EXPECT_THROW(MakeFolderPath(Engine("ro\\x\\y")), EInOutError);
    // The failure on the first missing level leaves nothing behind inside "ro".
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "x"));
  }));
}

TEST_F(FileSystemTest, TempFileNames) {
  const std::string made = NewTempFile(Engine());
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(FolderPart(made), Engine() + "\\");
  EXPECT_EQ(NamePart(made).substr(0, 3), "VMS");
  EXPECT_TRUE(host::FileExists(made));
  EXPECT_EQ(host::FileSizeOf(made), 0);
  const std::string second = NewTempFile(Engine());
  EXPECT_NE(second, made);

  const std::string named = TempFileName(Engine(), false);
  // Without Create the name is computed only, and in an empty folder it comes out as VMS1.TMP; no
  // file of that name is made.
  EXPECT_EQ(named, Engine() + "\\VMS1.TMP");
  EXPECT_FALSE(host::FileExists(named));
  // A folder that does not exist gives the system's temporary folder.
  EXPECT_EQ(FolderPart(TempFileName(Engine("none"), false)), host::TempDirectory());
}

TEST_F(FileSystemTest, CollectFilesListsFilesBeforeSubfolders) {
  fs::create_directories(dir_ / "sub" / "deep");
  fs::create_directories(dir_ / "b");
  for (const char* f : {"z.txt", "a.txt", "n.dat", ".hidden.txt", "sub/s.txt", "sub/deep/d.txt",
                        "b/b.txt"})
    Touch(f);
  std::vector<std::string> list;
  // The file order expected below is by name within a folder (".hidden.txt" before "a.txt"), then
  // the subfolders in name order ("b" before "sub"), each taken depth first; "n.dat" is left out
  // by the mask.
  CollectFiles(Engine("*.txt"), 0x2F, list, true);  // everything but folders
  const std::string root = Engine() + "\\";
  const std::vector<std::string> want = {
      root + ".hidden.txt", root + "a.txt",         root + "z.txt",
      root + "b\\b.txt",    root + "sub\\s.txt",    root + "sub\\deep\\d.txt"};
  EXPECT_EQ(list, want);

  list.clear();
  // With no attribute bits the dot-named file counts as hidden and is dropped, and without Recurse
  // the subfolders are not looked into.
  CollectFiles(Engine("*.txt"), 0, list, false);  // hidden files left out
  EXPECT_EQ(list, (std::vector<std::string>{root + "a.txt", root + "z.txt"}));

  // A link back to a parent folder is not followed.
  fs::create_directory_symlink(dir_, dir_ / "sub" / "loop");
  list.clear();
  CollectFiles(Engine("*.txt"), 0x2F, list, true);
  // The link "loop" points back at the test folder; the same count as before shows it was not
  // entered, so no file appears twice.
  EXPECT_EQ(list.size(), want.size());
}

TEST_F(FileSystemTest, ShortPathNameKeepsPosixNames) {
  fs::create_directories(dir_ / "Long Folder");
  Touch("Long Folder/a file.text");
  const std::string path = Engine("Long Folder\\a file.text");
  // No short names exist on this host, so every component keeps its own spelling and the path
  // comes back unchanged.
  EXPECT_EQ(ShortPathName(path), path);
  try {
    ShortPathName(Engine("missing\\a file.text"));
    ADD_FAILURE() << "nothing raised";
  } catch (const EAbFileNotFound&) {
    ADD_FAILURE() << "the folder is missing, not the file";
  } catch (const EAbException& e) {
    EXPECT_EQ(e.Message(), "Path not found");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  EXPECT_THROW(ShortPathName(Engine("Long Folder\\none")), EAbFileNotFound);
  // The last component exists but is a folder, and only files are accepted there.
  EXPECT_THROW(ShortPathName(Engine("Long Folder")), EAbFileNotFound);  // a folder, not a file
}

TEST_F(FileSystemTest, TruncateAndDrives) {
  const std::string name = Engine("t.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("0123456789", 10);
    TruncateFileAt(f, 4);
    // The write left the position at 10; after cutting at 4 the stream stands at the new end.
    EXPECT_EQ(f.Position(), 4);
  }
  EXPECT_EQ(fs::file_size(dir_ / "t.bin"), 4u);
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    // The handle was opened read only, so the cut fails; TruncateFileAt drops the failure and the
    // size stays 4.
    TruncateFileAt(f, 1);  // cannot cut a read-only handle: ignored
  }
  EXPECT_EQ(fs::file_size(dir_ / "t.bin"), 4u);
  EXPECT_FALSE(IsRemovableDrive(Engine()));
  EXPECT_GT(DriveFreeBytes(Engine()), 0);
  // A path whose folders do not exist yet still reports the free space of the drive it would be
  // on.
  EXPECT_GT(DriveFreeBytes(Engine("not\\yet\\made")), 0);
  // The label is longer than 11 characters; the helper keeps the first 11 and is expected to
  // report 0 here.
  EXPECT_EQ(WriteDiskLabel("PKBACK# 001 and more", 'A'), 0);
}

TEST_F(FileSystemTest, HostileNames) {
  // Empty, separator-only, 5000-character, invalid UTF-8 and embedded NUL inputs; any exception
  // other than the caught types, or a crash, fails the test.
  const std::string hostile[] = {"", "\\", std::string(5000, '\\'), std::string(5000, 'x'),
                                 "\xFF\xFE\x80", "*", std::string("\0", 1)};
  for (const std::string& s : hostile) {
    FolderExists(s);
    std::vector<std::string> list;
    CollectFiles(s, 0x3F, list, false);
    IsRemovableDrive(s);
    DriveFreeBytes(s);
    try {
      ShortPathName(s);
    } catch (const EAbException&) {
    }
    try {
      MakeFolderPath(s);
    } catch (const EInOutError&) {
    }
  }
}

}  // namespace
}  // namespace zipkit
