// The library's own interface (zipkit/zipkit.h) as a program uses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zipkit/zipkit.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"

namespace {

using zipkit::testing::FixtureEntry;
using zipkit::testing::TestDir;
using zipkit::testing::ZipFixture;

std::string Text(const std::vector<std::uint8_t>& Bytes) { return {Bytes.begin(), Bytes.end()}; }

std::string Native(const TestDir& Dir, const std::string& Rel) { return Dir.Native(Rel).string(); }

void WriteArchive(const TestDir& Dir, const std::string& Rel,
                  const std::vector<FixtureEntry>& Entries) {
  ZipFixture zip;
  for (const FixtureEntry& e : Entries) zip.Add(e);
  Dir.Write(Rel, zip.Bytes());
}

FixtureEntry Stored(const std::string& Name, const std::string& Data) {
  FixtureEntry e;
  e.name = Name;
  e.data = Data;
  return e;
}

// Modification time in nanoseconds, to tell whether a file was written.
long long Stamp(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Opening to read never makes a file: a missing archive is an error naming it, and an existing
// one (even one without entries, which the archive core would otherwise write out on commit)
// keeps its bytes and its time stamp through reading, testing and extracting.
TEST(LibraryReader, ReadingNeverCreatesOrWritesTheArchive) {
  TestDir dir;
  const std::string missing = Native(dir, "missing.zip");
  try {
    zipkit::Reader zip(missing);
    ADD_FAILURE() << "opened a missing archive";
  } catch (const zipkit::Error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.zip"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(dir.Exists("missing.zip"));

  WriteArchive(dir, "empty.zip", {});
  WriteArchive(dir, "two.zip", {Stored("a.txt", "alpha"), Stored("b.txt", "beta")});
  for (const char* name : {"empty.zip", "two.zip"}) {
    const std::string path = Native(dir, name);
    const std::string before = dir.Read(name);
    const long long stamp = Stamp(path);
    {
      zipkit::Reader zip(path);
      for (std::size_t i = 0; i < zip.entries().size(); ++i) {
        zip.read(i);
        zip.test(i);
      }
      zip.extract_all(Native(dir, std::string("out-") + name));
    }
    EXPECT_EQ(dir.Read(name), before) << name;
    EXPECT_EQ(Stamp(path), stamp) << name;
  }
  EXPECT_EQ(dir.Read("out-two.zip/b.txt"), "beta");
}

// Entries come out with their fields; data reads the same into memory and into a stream.
TEST(LibraryReader, EntriesAndTheirData) {
  TestDir dir;
  FixtureEntry unix_file = Stored("bin/tool", "#!/bin/sh\n");
  unix_file.made_by = 0x0314;  // Unix
  unix_file.external_attributes = 0100755u << 16;
  unix_file.date = 0x5A21;  // 2025-01-01
  unix_file.time = 0x6A3D;  // 13:17:58
  FixtureEntry folder = Stored("bin/", "");
  folder.external_attributes = 0x10;
  FixtureEntry secret = Stored("secret.txt", "hidden words");
  secret.password = "pw";
  WriteArchive(dir, "a.zip", {folder, unix_file, secret});

  zipkit::Reader zip(Native(dir, "a.zip"), "pw");
  const std::vector<zipkit::Entry>& e = zip.entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, "bin/");
  EXPECT_TRUE(e[0].is_folder);
  EXPECT_EQ(e[1].name, "bin/tool");
  EXPECT_FALSE(e[1].is_folder);
  EXPECT_EQ(e[1].size, 10u);
  EXPECT_EQ(e[1].compressed_size, 10u);
  EXPECT_EQ(e[1].method, 0);
  EXPECT_EQ(e[1].mode, 0100755u);
  EXPECT_EQ(e[1].crc32, zipkit::testing::Crc32Of("#!/bin/sh\n"));
  const zipkit::DateTime t = e[1].modified;
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::vector<int>{2025, 1, 1, 13, 17, 58}));
  EXPECT_TRUE(e[2].encrypted);
  EXPECT_EQ(e[2].mode, 0u);  // made on DOS: no Unix mode

  EXPECT_EQ(zip.find("secret.txt"), std::optional<std::size_t>(2));
  EXPECT_EQ(zip.find("nothing"), std::nullopt);
  EXPECT_EQ(Text(zip.read("secret.txt")), "hidden words");
  std::ostringstream out;
  zip.read(1, out);
  EXPECT_EQ(out.str(), "#!/bin/sh\n");
  EXPECT_THROW(zip.read(3), zipkit::Error);
  EXPECT_THROW(zip.read("nothing"), zipkit::Error);
}

// The Reader makes its entry list and the engine's items only when asked: each operation works
// as the first one on a freshly opened archive, and an index past the entries is an Error for
// each of them.
TEST(LibraryReader, EveryOperationWorksAsTheFirstOne) {
  TestDir dir;
  WriteArchive(dir, "a.zip", {Stored("one.txt", "first"), Stored("d/two.txt", "second")});
  const std::string path = Native(dir, "a.zip");
  const struct {
    const char* what;
    std::function<void(zipkit::Reader&)> run;
  } cases[] = {
      {"entries", [](zipkit::Reader& z) { EXPECT_EQ(z.entries().at(1).name, "d/two.txt"); }},
      {"find",
       [](zipkit::Reader& z) { EXPECT_EQ(z.find("D/TWO.TXT"), std::optional<std::size_t>(1)); }},
      {"read", [](zipkit::Reader& z) { EXPECT_EQ(Text(z.read(1)), "second"); }},
      {"read by name", [](zipkit::Reader& z) { EXPECT_EQ(Text(z.read("one.txt")), "first"); }},
      {"test", [](zipkit::Reader& z) { z.test(0); }},
      {"extract", [&](zipkit::Reader& z) {
         z.extract(1, Native(dir, "x1"));
         EXPECT_EQ(dir.Read("x1/d/two.txt"), "second");
       }},
      {"extract_all", [&](zipkit::Reader& z) {
         z.extract_all(Native(dir, "x2"));
         EXPECT_EQ(dir.Read("x2/one.txt"), "first");
       }},
      {"plan, then test", [](zipkit::Reader& z) {
         z.set_threads(2);
         z.plan({0, 1}, false);
         z.test(0);
         z.test(1);
       }},
      {"read past the entries", [](zipkit::Reader& z) { EXPECT_THROW(z.read(2), zipkit::Error); }},
      {"test past the entries", [](zipkit::Reader& z) { EXPECT_THROW(z.test(2), zipkit::Error); }},
      {"extract past the entries",
       [&](zipkit::Reader& z) { EXPECT_THROW(z.extract(2, Native(dir, "x3")), zipkit::Error); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zipkit::Reader zip(path);
    try {
      c.run(zip);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(zip.entries().size(), 2u);
    EXPECT_EQ(Text(zip.read(0)), "first");
  }
}

// Failures are Errors carrying the engine's message and the entry; extract_all goes on past a
// bad entry and reports it at the end.
TEST(LibraryReader, FailuresCarryTheirMessage) {
  TestDir dir;
  FixtureEntry bad = Stored("bad.txt", "damaged data");
  bad.crc_delta = 1;
  FixtureEntry locked = Stored("locked.txt", "needs a password");
  locked.password = "right";
  WriteArchive(dir, "a.zip", {bad, Stored("good.txt", "fine"), locked});
  dir.Write("not.zip", std::vector<uint8_t>(100, 'x'));

  EXPECT_THROW(zipkit::Reader(Native(dir, "not.zip")), zipkit::Error);
  zipkit::Reader zip(Native(dir, "a.zip"), "wrong");
  struct Case {
    std::size_t index;
    const char* text;  // part of the message
  };
  for (const Case& c : {Case{0, "CRC"}, Case{2, "password"}}) {
    try {
      zip.read(c.index);
      ADD_FAILURE() << c.index << " read";
    } catch (const zipkit::Error& e) {
      ASSERT_EQ(e.failures().size(), 1u);
      EXPECT_EQ(e.failures()[0].entry, zip.entries()[c.index].name);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    EXPECT_THROW(zip.test(c.index), zipkit::Error);
  }
  try {
    zip.extract_all(Native(dir, "out"));
    ADD_FAILURE() << "extract_all passed over two bad entries";
  } catch (const zipkit::Error& e) {
    ASSERT_EQ(e.failures().size(), 2u) << e.what();
    EXPECT_EQ(e.failures()[0].entry, "bad.txt");
    EXPECT_NE(e.failures()[0].message.find("CRC"), std::string::npos) << e.failures()[0].message;
    EXPECT_EQ(e.failures()[1].entry, "locked.txt");
  }
  EXPECT_EQ(dir.Read("out/good.txt"), "fine");
  EXPECT_FALSE(dir.Exists("out/bad.txt"));  // a failed entry leaves no file
  EXPECT_FALSE(dir.Exists("out/locked.txt"));
}

// Stored names that lead outside the target folder land inside it, as with the tool.
TEST(LibraryReader, ExtractionStaysBelowTheFolder) {
  TestDir dir;
  WriteArchive(dir, "a.zip",
               {Stored("../up.txt", "1"), Stored("/root.txt", "2"), Stored("a/../../b.txt", "3"),
                Stored("sub/./c.txt", "4"), Stored("d/", "")});
  zipkit::Reader zip(Native(dir, "a.zip"));
  zip.extract_all(Native(dir, "t/out"));
  std::vector<std::string> found;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir.Native("t")))
    found.push_back(std::filesystem::relative(f.path(), dir.Native("t")).string());
  std::sort(found.begin(), found.end());
  // ".." parts are dropped, not followed.
  EXPECT_EQ(found, (std::vector<std::string>{"out", "out/a", "out/a/b.txt", "out/d", "out/root.txt",
                                             "out/sub", "out/sub/c.txt", "out/up.txt"}));
  EXPECT_FALSE(dir.Exists("up.txt"));

  zip.extract(3, Native(dir, "flat"), false);  // by its last name part only
  EXPECT_EQ(dir.Read("flat/c.txt"), "4");
}

// A folder extracted to that goes between two calls is made again by the second.
TEST(LibraryReader, TheFolderIsMadeAgainWhenItWentBetweenCalls) {
  TestDir dir;
  WriteArchive(dir, "a.zip", {Stored("a.txt", "1"), Stored("sub/b.txt", "2")});
  zipkit::Reader zip(Native(dir, "a.zip"));
  for (const bool keep_paths : {true, false}) {
    zip.extract(0, Native(dir, "out"), keep_paths);
    EXPECT_EQ(dir.Read("out/a.txt"), "1");
    std::filesystem::remove_all(dir.Native("out"));
    zip.extract(1, Native(dir, "out"), keep_paths);
    EXPECT_EQ(dir.Read(keep_paths ? "out/sub/b.txt" : "out/b.txt"), "2");
    std::filesystem::remove_all(dir.Native("out"));
  }
}

// Link entries: files holding their text by default; with set_restore_links, links made after
// every file (the file below "d" goes into a real folder, and the link "d" then finds it in its
// way), and none that leads out of the folder.
TEST(LibraryReader, LinksAreRestoredOnlyWhenAskedAndOnlyInside) {
  TestDir dir;
  auto link = [](const std::string& Name, const std::string& Text) {
    FixtureEntry e = Stored(Name, Text);
    e.made_by = 3 << 8 | 30;
    e.external_attributes = 0120777u << 16;
    return e;
  };
  WriteArchive(dir, "a.zip", {link("d", "sub"), link("l", "f.txt"), link("out", "../x"),
                              Stored("d/f.txt", "below d"), Stored("f.txt", "file")});
  auto failed_entries = [&](bool Links, const char* Folder) {
    zipkit::Reader zip(Native(dir, "a.zip"));
    zip.set_restore_links(Links);
    std::vector<std::string> failed;
    try {
      zip.extract_all(Native(dir, Folder));
    } catch (const zipkit::Error& e) {
      for (const auto& f : e.failures()) failed.push_back(f.entry);
    }
    return failed;
  };
  EXPECT_EQ(failed_entries(false, "plain"),
            std::vector<std::string>{"d"});  // the folder d is there
  EXPECT_EQ(dir.Read("plain/l"), "f.txt");
  EXPECT_EQ(dir.Read("plain/out"), "../x");

  EXPECT_EQ(failed_entries(true, "links"), (std::vector<std::string>{"d", "out"}));
  EXPECT_EQ(std::filesystem::read_symlink(dir.Native("links/l")).string(), "f.txt");
  EXPECT_EQ(dir.Read("links/l"), "file");
  EXPECT_EQ(dir.Read("links/d/f.txt"), "below d");
  EXPECT_TRUE(
      std::filesystem::is_directory(std::filesystem::symlink_status(dir.Native("links/d"))));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.Native("links/out"))));
}

// A name in UTF-8 without flag bit 11, from Unix, is listed and extracted as UTF-8, as the tool
// does, not read in the OEM code page.
TEST(LibraryReader, UnixUtf8NamesAreKept) {
  TestDir dir;
  FixtureEntry e = Stored("gr\xC3\xBC\xC3\x9F" "e.txt", "hi");
  e.made_by = 3 << 8 | 30;
  WriteArchive(dir, "a.zip", {e, Stored("plain.txt", "ok")});
  zipkit::Reader zip(Native(dir, "a.zip"));
  ASSERT_EQ(zip.entries().size(), 2u);
  EXPECT_EQ(zip.entries()[0].name, e.name);
  zip.extract_all(Native(dir, "out"));
  EXPECT_EQ(dir.Read("out/" + e.name), "hi");
}

// What a Writer saves, other readers read: entries from memory, a stream and a file, at every
// level and with a password; an update keeps the old entries and drops the removed one.
TEST(LibraryWriter, SavesWhatOthersRead) {
  TestDir dir;
  const std::string big = zipkit::testing::Noise(50000, 7) + std::string(50000, 'z');
  dir.Write("disk.bin", std::vector<uint8_t>(big.begin(), big.end()));
  for (int level : {0, 1, 6, 9}) {
    const std::string name = "l" + std::to_string(level) + ".zip";
    {
      zipkit::Writer out(Native(dir, name));
      out.set_level(level);
      out.add("mem.txt", "from memory");
      std::istringstream in("from a stream");
      out.add("dir/stream.txt", in);
      out.add_file("disk.bin", Native(dir, "disk.bin"));
      out.save();
    }
    const std::string path = Native(dir, name);
    EXPECT_EQ(std::system(("unzip -tqq '" + path + "' >/dev/null").c_str()), 0) << name;
    zipkit::Reader zip(path);
    ASSERT_EQ(zip.entries().size(), 3u) << name;
    EXPECT_EQ(zip.entries()[2].method, level == 0 ? 0 : 8) << name;
    EXPECT_EQ(zip.entries()[2].size, big.size());
    EXPECT_EQ(Text(zip.read("dir/stream.txt")), "from a stream");
    EXPECT_EQ(Text(zip.read("disk.bin")), big);
  }

  {
    zipkit::Writer out(Native(dir, "l6.zip"));
    out.set_password("pw");
    out.remove("mem.txt");
    out.add("new.txt", "added later");
    out.save();
  }
  const std::string check = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                            "sys.exit(z.read('new.txt', pwd=b'pw') != b'added later' or "
                            "z.namelist() != ['dir/stream.txt', 'disk.bin', 'new.txt'])\" ";
  EXPECT_EQ(std::system((check + "'" + Native(dir, "l6.zip") + "'").c_str()), 0);
  zipkit::Reader zip(Native(dir, "l6.zip"), "pw");
  EXPECT_TRUE(zip.entries()[2].encrypted);
  EXPECT_FALSE(zip.entries()[0].encrypted);
}

TEST(LibraryWriter, RefusalsAndUnsavedWork) {
  TestDir dir;
  {
    zipkit::Writer out(Native(dir, "never.zip"));
    out.add("a.txt", "never saved");
  }
  EXPECT_FALSE(dir.Exists("never.zip"));  // a new archive never saved leaves no file

  {
    zipkit::Writer out(Native(dir, "a.zip"));
    out.add("a.txt", "one");
    EXPECT_THROW(out.add("a.txt", "twice"), zipkit::Error);
    EXPECT_THROW(out.add("", "no name"), zipkit::Error);
    EXPECT_THROW(out.add_file("b.txt", Native(dir, "no-such-file")), zipkit::Error);
    EXPECT_THROW(out.remove("nothing"), zipkit::Error);
    EXPECT_THROW(out.set_level(10), zipkit::Error);
    out.save();
  }
  const std::string saved = dir.Read("a.zip");
  {
    zipkit::Writer out(Native(dir, "a.zip"));
    out.remove("a.txt");
    out.add("b.txt", "dropped");
  }
  EXPECT_EQ(dir.Read("a.zip"), saved);  // changes without save() are not written

  // A file that vanishes before the save costs its entry only; the rest is saved.
  dir.Write("gone.txt", {'x'});
  zipkit::Writer out(Native(dir, "a.zip"));
  out.add_file("gone.txt", Native(dir, "gone.txt"));
  out.add("kept.txt", "kept");
  std::filesystem::remove(dir.Native("gone.txt"));
  try {
    out.save();
    ADD_FAILURE() << "the missing file went unreported";
  } catch (const zipkit::Error& e) {
    ASSERT_EQ(e.failures().size(), 1u) << e.what();
    EXPECT_EQ(e.failures()[0].entry, "gone.txt");
  }
  zipkit::Reader zip(Native(dir, "a.zip"));
  EXPECT_EQ(zip.find("gone.txt"), std::nullopt);
  EXPECT_EQ(Text(zip.read("kept.txt")), "kept");
}

}  // namespace
