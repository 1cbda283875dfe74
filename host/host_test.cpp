/*
 * Exercises the host layer's portable wrappers: code-page conversion and case mapping that follow
 * the selected ANSI code page, DOS date-time packing, file and folder calls on backslash-separated
 * paths, wildcard search, a reentrant lock and, on Linux, moving a thread off its processor. Tests
 * that change the global ANSI page do so through ScopedAnsi, so the previous page comes back at
 * scope exit. File tests run in a fresh temporary folder that HostFiles creates in SetUp and
 * deletes in TearDown. They build every path through Engine, so the code under test sees only
 * backslash separators.
 */
#include "host/host.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <filesystem>
#include <fstream>
#include <thread>

#include "host/stream.h"

namespace zipkit::host {
namespace {

namespace fs = std::filesystem;

// Selects an ANSI code page for one test and restores the previous one.
class ScopedAnsi {
 public:
  // Saves the current page before switching, so the destructor can put it back; EXPECT_TRUE flags
  // a page that SetAnsiCodePage refuses, as CodePages.Settings shows it does for 850.
  explicit ScopedAnsi(uint32_t cp) : saved_(AnsiCodePage()) { EXPECT_TRUE(SetAnsiCodePage(cp)); }
  ~ScopedAnsi() { SetAnsiCodePage(saved_); }

 private:
  uint32_t saved_;
};

// The OEM side is fixed and ANSI starts as UTF-8; a rejected SetAnsiCodePage must leave the
// earlier page in effect.
TEST(CodePages, Settings) {
  EXPECT_EQ(OemCodePage(), cpOem437);
  EXPECT_EQ(AnsiCodePage(), cpUtf8);  // the default
  EXPECT_FALSE(SetAnsiCodePage(850));
  EXPECT_EQ(AnsiCodePage(), cpUtf8);
}

TEST(CodePages, OemAndAnsi) {
  struct Case {
    uint32_t ansi;
    std::string oem;
    std::string ansi_text;
  };
  // Each row gives OEM bytes and the text expected under that row's ANSI page; a character with no
  // byte in the target page turns into '?'.
  const Case cases[] = {
      {cpAnsi1252, "\x81", "\xFC"},                       // u with diaeresis
      {cpAnsi1252, "DIR/SUB/A.TXT", "DIR/SUB/A.TXT"},
      {cpAnsi1252, "\x9E\xE1", "?\xDF"},                  // peseta sign has no 1252 byte
      {cpUtf8, "\x81", "\xC3\xBC"},
      {cpUtf8, "\xE1\xB0\xFF", "\xC3\x9F\xE2\x96\x91\xC2\xA0"},
      {cpUtf8, "", ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each row switches the page and the next row starts again from
    // the restored one.
    ScopedAnsi ansi(c.ansi);
    EXPECT_EQ(OemToAnsi(c.oem), c.ansi_text) << c.ansi;
  }
  ScopedAnsi ansi(cpUtf8);
  // Every OEM byte survives the way to UTF-8 and back.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Starts false, so the expectation shows that AnsiToOem sets the flag to true rather than
  // leaving it alone.
  bool exact = false;
  // The exact flag reports whether every character found a CP437 byte; the round trip must give
  // back all 256 bytes in order.
  EXPECT_EQ(AnsiToOem(OemToAnsi(all), &exact), all);
  EXPECT_TRUE(exact);
  // A character CP437 lacks: "?" and not exact, so the name is stored as UTF-8 instead.
  EXPECT_EQ(AnsiToOem("\xE2\x82\xAC.txt", &exact), "?.txt");
  EXPECT_FALSE(exact);
  // Each byte that is not valid UTF-8 becomes one '?', so two bad bytes give two question marks.
  EXPECT_EQ(AnsiToOem("\xFF\xC3", &exact), "??");  // not UTF-8 at all
  EXPECT_FALSE(exact);
}

TEST(CodePages, Utf8AndWide) {
  {
    ScopedAnsi ansi(cpAnsi1252);
    // The flag is reused, so each expectation reads the value left by the call just before it.
    bool exact = true;
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA4\xE2\x82\xAC", &exact), "\xE4\x80");
    EXPECT_TRUE(exact);
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD", &exact), "?");
    EXPECT_FALSE(exact);
    EXPECT_EQ(AnsiToUtf8("\xE4\x80"), "\xC3\xA4\xE2\x82\xAC");
    // 0xD83D 0xDE00 is a valid surrogate pair and 0xDC00 a stray low half; under 1252 each of the
    // two becomes a single '?', so six units give five bytes.
    const char16_t wide[] = {u'a', 0xE4, 0xD83D, 0xDE00, 0xDC00, u'z'};
    EXPECT_EQ(WideToAnsi(wide, 6), "a\xE4??z");  // an emoji has no 1252 byte; lone low surrogate
  }
  ScopedAnsi ansi(cpUtf8);
  const char16_t wide[] = {u'a', 0xE4, 0xD83D, 0xDE00, 0xD800};
  // Under UTF-8 the pair becomes one four-byte sequence, while the trailing lone high half 0xD800
  // still becomes '?'.
  EXPECT_EQ(WideToAnsi(wide, 5), "a\xC3\xA4\xF0\x9F\x98\x80?");
  // The count limits how many units are read: with 3, only the high half of the pair is seen, and
  // it is replaced.
  EXPECT_EQ(WideToAnsi(wide, 3), "a\xC3\xA4?");  // cut between the halves of a pair
  EXPECT_EQ(WideToAnsi(wide, 0), "");
  // A null buffer with a negative count gives an empty string.
  EXPECT_EQ(WideToAnsi(nullptr, -1), "");
  bool exact = false;
  EXPECT_EQ(Utf8ToAnsi("ok\xC3\xA4", &exact), "ok\xC3\xA4");
  EXPECT_TRUE(exact);
}

TEST(CodePages, UpperAndLowerCase) {
  struct Case {
    uint32_t ansi;
    std::string lower;
    std::string upper;
  };
  // Each row is checked in both directions, so the mapping must be reversible on these strings
  // under its page.
  const Case cases[] = {
      {cpUtf8, "setup.exe", "SETUP.EXE"},
      {cpUtf8, "\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\x96\xC3\x9C"},  // a, o, u umlaut
      {cpUtf8, "\xC5\xA1\xD0\xB6\xCE\xB1", "\xC5\xA0\xD0\x96\xCE\x91"},  // s caron, zhe, alpha
      {cpAnsi1252, "\xE4\xFF\x9A", "\xC4\x9F\x8A"},  // a umlaut, y umlaut, s caron
      {cpAnsi1252, "abc\xF7", "ABC\xF7"},            // division sign stays
  };
  for (const Case& c : cases) {
    ScopedAnsi ansi(c.ansi);
    EXPECT_EQ(AnsiUpperCase(c.lower), c.upper);
    EXPECT_EQ(AnsiLowerCase(c.upper), c.lower);
  }
  ScopedAnsi ansi(cpUtf8);
  EXPECT_EQ(AnsiUpperCase("\xC3\x9F"), "\xC3\x9F");          // sharp s has no single capital
  EXPECT_EQ(AnsiUpperCase("a\xFF\xC3z"), "A\xFF\xC3Z");      // broken bytes stay
  // Case conversion never changes the byte length.
  std::string all;
  // Converts the OEM bytes one at a time, which gives valid UTF-8 covering every character CP437
  // can express.
  for (int b = 0; b < 256; ++b) all += OemToAnsi(std::string(1, static_cast<char>(b)));
  EXPECT_EQ(AnsiUpperCase(all).size(), all.size());
  EXPECT_EQ(AnsiLowerCase(all).size(), all.size());
}

TEST(DosTime, EncodeAndDecode) {
  struct Case {
    TLocalTime t;
    uint32_t stamp;
  };
  // A stamp keeps year minus 1980 from bit 25, month from bit 21, day from bit 16, hour from bit
  // 11, minute from bit 5 and seconds halved: 2024 is 44 and 58 s is 29, and 1980-01-01 is
  // (1<<21)|(1<<16) = 0x00210000. A year outside 1980..2099 or a day that does not exist encodes
  // to 0.
  const Case cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{2024, 2, 29, 23, 59, 58},
       (44u << 25) | (2u << 21) | (29u << 16) | (23u << 11) | (59u << 5) | 29u},
      {{2099, 12, 31, 12, 30, 1},
       (119u << 25) | (12u << 21) | (31u << 16) | (12u << 11) | (30u << 5) | 0u},
      {{1979, 12, 31, 0, 0, 0}, 0},
      {{2100, 1, 1, 0, 0, 0}, 0},
      {{2023, 2, 29, 0, 0, 0}, 0},  // no such day
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDosDateTime(c.t), c.stamp) << c.t.Year << "-" << c.t.Month << "-" << c.t.Day;
    // 0 marks a date that cannot be encoded, and DecodeDosDateTime rejects it, so only valid
    // stamps make the round trip.
    if (c.stamp == 0) continue;
    TLocalTime back;
    ASSERT_TRUE(DecodeDosDateTime(c.stamp, back));
    // The check compares re-encoded stamps rather than fields, because 12:30:01 packs its second
    // as 0 and decodes to an even second.
    EXPECT_EQ(EncodeDosDateTime(back), c.stamp);
  }
  TLocalTime t;
  EXPECT_FALSE(DecodeDosDateTime(0, t));  // month 0
  EXPECT_FALSE(DecodeDosDateTime(0x0021FFFF, t));  // hour 31
  EXPECT_NE(NowDosDateTime(), 0u);
}

class HostFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The name combines the pid and the test name, so concurrent runs and separate tests get
    // different folders; remove_all first clears anything left from an aborted run.
    dir_ = fs::temp_directory_path() /
           ("zipkit_host_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Maps a path under dir_ to backslash form: with dir_ /tmp/d and rel f.txt it gives
  // \tmp\d\f.txt, and an empty rel names the folder itself.
  std::string Engine(const std::string& rel = "") const {
    std::string s = (rel.empty() ? dir_ : dir_ / rel).string();
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }
  fs::path dir_;
};

TEST_F(HostFiles, ExistsAttributesAndDates) {
  const std::string f = Engine("f.txt");
  std::ofstream(dir_ / "f.txt") << "data";
  EXPECT_TRUE(FileExists(f));
  // The folder exists, but FileExists answers only for files; DirectoryExists accepts a trailing
  // backslash.
  EXPECT_FALSE(FileExists(Engine()));
  EXPECT_TRUE(DirectoryExists(Engine() + "\\"));
  EXPECT_EQ(FileSizeOf(f), 4);
  EXPECT_EQ(FileGetAttr(f), faArchive);
  EXPECT_EQ(FileGetAttr(Engine()), faDirectory);
  EXPECT_EQ(FileGetAttr(Engine("none")), -1);

  // faReadOnly removes the owner write permission, as the filesystem check below reads back;
  // setting faArchive alone afterwards clears the read-only state again.
  EXPECT_EQ(FileSetAttr(f, faReadOnly | faArchive), 0);
  EXPECT_EQ(FileGetAttr(f), faReadOnly | faArchive);
  EXPECT_EQ(fs::status(dir_ / "f.txt").permissions() & fs::perms::all & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_EQ(FileSetAttr(f, faArchive), 0);
  EXPECT_EQ(FileGetAttr(f), faArchive);
  EXPECT_NE(FileSetAttr(Engine("none"), 0), 0);
  // In 0104640 the type bits 0100000 and set-uid 04000 are dropped, which leaves 0640: owner read
  // and write, group read.
  EXPECT_EQ(FileSetUnixMode(f, 0104640), 0);  // file type and set-uid bits are not applied
  EXPECT_EQ(fs::status(dir_ / "f.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A time with an even second is stored exactly, so FileAge must return the same stamp.
  const uint32_t stamp = EncodeDosDateTime({2001, 7, 15, 13, 45, 30});
  EXPECT_EQ(FileSetDate(f, stamp), 0);
  EXPECT_EQ(FileAge(f), stamp);
  {
    TFileStream s(f, fmOpenReadWrite);
    const uint32_t winter = EncodeDosDateTime({1999, 1, 2, 3, 4, 6});
    // This overload sets the date through the handle of a stream that is open for reading and
    // writing.
    EXPECT_EQ(FileSetDate(s, winter), 0);
    EXPECT_EQ(FileAge(f), winter);
    // 0 does not decode because its month is 0, so the call fails instead of writing a time.
    EXPECT_NE(FileSetDate(s, 0), 0);  // not a date
  }
  EXPECT_NE(FileSetDate(Engine("none"), stamp), 0);
  EXPECT_EQ(FileAge(Engine("none")), -1);

  std::ofstream(dir_ / ".dot") << "";
  // A leading dot makes the file hidden, in addition to faArchive.
  EXPECT_EQ(FileGetAttr(Engine(".dot")), faArchive | faHidden);

  EXPECT_TRUE(RenameFile(f, Engine("g.txt")));
  EXPECT_TRUE(DeleteFile(Engine("g.txt")));
  EXPECT_FALSE(DeleteFile(Engine("g.txt")));
  // LastError holds the errno of the delete that just failed.
  EXPECT_EQ(LastError(), ENOENT);
  EXPECT_FALSE(SysErrorMessage(ENOENT).empty());
}

TEST_F(HostFiles, FoldersAndCurrentDirectory) {
  EXPECT_TRUE(CreateDir(Engine("a")));
  EXPECT_FALSE(CreateDir(Engine("a")));
  // CreateDir does not make missing parents, so x\y fails while x is absent.
  EXPECT_FALSE(CreateDir(Engine("x\\y")));  // one level only
  // The current directory is shared by the whole process, so it is put back before the folder is
  // removed.
  const std::string saved = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(Engine("a")));
  EXPECT_EQ(GetCurrentDir(), Engine("a"));
  // Relative names resolve against the current directory, with '.' and '..' folded: b\..\c\.\d.txt
  // becomes c\d.txt under a.
  EXPECT_EQ(ExpandFileName("b\\..\\c\\.\\d.txt"), Engine("a\\c\\d.txt"));
  EXPECT_EQ(ExpandFileName("sub/"), Engine("a\\sub\\"));
  EXPECT_TRUE(SetCurrentDir(saved));
  EXPECT_TRUE(RemoveDir(Engine("a")));
  struct Case {
    const char* in;
    const char* want;
  };
  // '..' above the root stops at the root, doubled separators collapse, and empty input stays
  // empty.
  for (const Case& c : {Case{"\\x\\..\\..\\y", "\\y"}, Case{"\\", "\\"}, Case{"//a//b", "\\a\\b"},
                        Case{"", ""}})
    EXPECT_EQ(ExpandFileName(c.in), c.want) << c.in;
}

TEST_F(HostFiles, TempNamesAndDrives) {
  EXPECT_EQ(TempDirectory().back(), '\\');
  // With true the file is created, so the second call cannot return the same name; the prefix
  // check covers only the separator and the first three prefix characters.
  const std::string a = GetTempFileName(Engine(), "VMSX", true);
  const std::string b = GetTempFileName(Engine(), "VMSX", true);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, Engine().size() + 4), Engine() + "\\VMS");
  EXPECT_TRUE(FileExists(a));
  EXPECT_EQ(GetTempFileName(Engine(), "VMS", false), Engine() + "\\VMS1.TMP");
  // A missing folder gives an empty name rather than a path.
  EXPECT_EQ(GetTempFileName(Engine("none"), "VMS", true), "");
  EXPECT_EQ(GetDriveType(Engine()), dtFixed);
  EXPECT_EQ(GetDriveType(Engine("none")), dtNoRootDir);
  EXPECT_FALSE(IsRemovableDrive(Engine()));
  EXPECT_GT(DriveFreeBytes(Engine()), 0);
  EXPECT_EQ(SetVolumeLabel("A:\\", "LABEL"), 0);
  EXPECT_EQ(VolumeLabel("A:\\"), "");
  EXPECT_FALSE(LocalDateTimeText().empty());
}

TEST_F(HostFiles, FindFilesFiltersByMaskAndAttributes) {
  fs::create_directories(dir_ / "sub");
  // Names starting with a dot count as hidden and are listed only when faHidden is asked for.
  fs::create_directories(dir_ / ".hid");
  for (const char* f : {"b.txt", "a.TXT", "c.dat", "noext", ".h.txt"})
    std::ofstream(dir_ / f) << "12";
  auto names = [&](const std::string& mask, int32_t attr) {
    std::string out;
    TFindFiles find;
    TSearchRec rec;
    // First opens the search and fills rec with the first match; Next goes on until it returns
    // false. Directories get a trailing '/' in the output.
    for (bool ok = find.First(Engine() + "\\" + mask, attr, rec); ok; ok = find.Next(rec))
      out += rec.Name + (rec.Attr & faDirectory ? "/" : "") + " ";
    return out;
  };
  // Matching is case-sensitive, so a.TXT is left out, and entries come back in byte order of their
  // names.
  EXPECT_EQ(names("*.txt", 0), "b.txt ");
  EXPECT_EQ(names("*.txt", faHidden), ".h.txt b.txt ");
  // As in DOS, *.* also matches a name with no extension.
  EXPECT_EQ(names("*.*", 0), "a.TXT b.txt c.dat noext ");
  // Asking for faDirectory also lists the . and .. entries.
  EXPECT_EQ(names("*", faDirectory), "./ ../ a.TXT b.txt c.dat noext sub/ ");
  EXPECT_EQ(names("*", faDirectory | faHidden),
            "./ ../ .h.txt .hid/ a.TXT b.txt c.dat noext sub/ ");
  EXPECT_EQ(names("?.dat", 0), "c.dat ");
  EXPECT_EQ(names("noext.*", 0), "noext ");
  EXPECT_EQ(names("c.dat", 0), "c.dat ");  // no wildcard: the one entry
  EXPECT_EQ(names("sub", 0), "");         // a folder, not asked for
  EXPECT_EQ(names("sub", faDirectory), "sub/ ");
  EXPECT_EQ(names("", faAnyFile), "");
  TFindFiles find;
  TSearchRec rec;
  // A mask without wildcards finds just the named entry and fills in its Size and Time.
  ASSERT_TRUE(find.First(Engine("c.dat"), 0, rec));
  EXPECT_EQ(rec.Size, 2);
  EXPECT_NE(rec.Time, 0u);
  EXPECT_FALSE(find.Next(rec));
  EXPECT_FALSE(find.First(Engine("none\\*"), faAnyFile, rec));
}

// '?' stands for exactly one character, so ac fails a?c, and *.c matches a.b.c across the inner
// dot.
TEST(FileMask, Table) {
  struct Case {
    const char* name;
    const char* mask;
    bool want;
  };
  const Case cases[] = {
      {"a.txt", "*.txt", true}, {"a.txt", "*.*", true},  {"noext", "*.*", true},
      {"noext", "noext.*", true}, {"a.b.c", "*.c", true}, {"abc", "a?c", true},
      {"ac", "a?c", false},     {"A.TXT", "*.txt", false}, {"x", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.want) << c.name << " ~ " << c.mask;
}

// Main enters twice, so the other thread blocks. Main sets 1 and leaves once, but still holds the
// lock, so after 20 ms it makes 11. Only the last Leave lets the other thread append 2, giving
// 112.
TEST(CriticalSection, ReentrantAndExclusive) {
  TCriticalSection cs;
  int shared = 0;
  cs.Enter();
  cs.Enter();
  std::thread other([&] {
    cs.Enter();
    shared = shared * 10 + 2;
    cs.Leave();
  });
  shared = 1;
  cs.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  shared = shared * 10 + 1;  // still held once: the other thread has not run its part
  cs.Leave();
  other.join();
  EXPECT_EQ(shared, 112);
}

#ifdef __linux__
// The thread leaves the processor at once, and its set of processors is given back as it was.
TEST(Processors, MoveOffProcessorKeepsTheAffinity) {
  // Runs on its own thread, because affinity is per thread and any change made by MoveOffProcessor
  // stays out of the main test thread.
  std::thread([] {
    cpu_set_t before, after;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const int32_t here = CurrentProcessor();
    ASSERT_GE(here, 0);
    MoveOffProcessor(here);
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    // A thread allowed on a single processor has nowhere else to go, so it stays where it was.
    if (CPU_COUNT(&before) > 1)
      EXPECT_NE(CurrentProcessor(), here);
    else
      EXPECT_EQ(CurrentProcessor(), here);
  }).join();
}
#endif

}  // namespace
}  // namespace zipkit::host
