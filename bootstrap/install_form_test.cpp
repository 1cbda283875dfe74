/*
 * Tests the installer form against a scripted host that records registry reads, file events,
 * captions, messages, shell calls and the timer state. The name helpers (file part, reseller tag,
 * root key, registry string) are checked on their own first. TMachine then builds a host whose
 * registry holds SystemRoot and whose resources hold the payload ZIP, and loads the form's layout.
 * The sequence tests call FormShow and compare the recorded traces: the SystemRoot read, the
 * reseller file, the archive written and extracted into the temp folder, the archive deleted, and
 * Setup.exe started. Timer1Timer ends the run afterwards.
 */
#include "bootstrap/install_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/support/scripted_host.h"
#include "tests/support/zip_builder.h"
#include "host/exceptions.h"
#include "host/host.h"

namespace zipkit {
namespace {

using testing::TestZip;
using testing::TScriptedHost;
using testing::TTestEntry;

// The file part follows the last backslash or a drive colon. The tag is the text between the first
// "-" and the first ".", and it is empty when there is no ".", when the "." comes first, or when
// nothing lies between them.
TEST(InstallNames, FileNamePartAndResellerTag) {
  struct Case {
    const char* path;
    const char* file;
    const char* tag;
  };
  // Worked case "A-B-C.exe": the first "-" is at index 1 and the first "." at index 5, so the tag
  // is "B-C". Later dashes stay in the tag.
  const Case cases[] = {
      {"C:\\dist\\Setup-ABC.exe", "Setup-ABC.exe", "ABC"},
      {"C:\\dist\\Setup-ABC.new.exe", "Setup-ABC.new.exe", "ABC"},
      {"C:\\Setup.new-ABC.exe", "Setup.new-ABC.exe", ""},  // the first "." precedes the "-"
      {"C:Setup-.exe", "Setup-.exe", ""},
      {"\\\\server\\share\\Setup.exe", "Setup.exe", ""},
      {"A-B-C.exe", "A-B-C.exe", "B-C"},
      {"D:\\x.y\\-Z.exe", "-Z.exe", "Z"},
      {"C:\\dist\\Setup-ABC", "Setup-ABC", ""},  // no "." at all
      {"C:\\dist\\", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNamePart(c.path), c.file);
    EXPECT_EQ(ResellerTagOf(c.file), c.tag);
  }
}

// Only platforms 1 and 2 have a key. For any other value the result is empty, and
// UnknownPlatformOpensTheMachineKeyItself shows that the sequence then reads at the machine key
// itself.
TEST(InstallNames, SystemRootKeyByPlatform) {
  EXPECT_EQ(SystemRootKeyFor(1), "\\Software\\Microsoft\\Windows\\CurrentVersion");
  EXPECT_EQ(SystemRootKeyFor(2), "\\Software\\Microsoft\\Windows NT\\CurrentVersion");
  EXPECT_EQ(SystemRootKeyFor(0), "");
  EXPECT_EQ(SystemRootKeyFor(3), "");
}

// String and expand-string data is cut at its first NUL, or kept whole when it has none. Data of
// size 0 gives "" whatever its type. Any other type raises ERegistryException naming the value.
TEST(InstallNames, RegistryStringByType) {
  struct Case {
    TRegistryValue value;
    const char* text;  // nullptr: raises
  };
  // "C:\\A\0junk\0" has 10 bytes, but reading stops at the NUL after index 3, so only "C:\\A" is
  // returned.
  const Case cases[] = {
      {{false, rvNone, ""}, ""},
      {{true, rvString, std::string("C:\\WINDOWS\0", 11)}, "C:\\WINDOWS"},
      {{true, rvString, std::string("C:\\A\0junk\0", 10)}, "C:\\A"},
      {{true, rvString, "C:\\NOTERM"}, "C:\\NOTERM"},
      {{true, rvExpandString, std::string("%SystemDrive%\\W\0", 16)}, "%SystemDrive%\\W"},
      {{true, rvString, ""}, ""},
      {{true, rvDWord, ""}, ""},  // size 0: empty before the type matters
      {{true, rvDWord, std::string("\x05\0\0\0", 4)}, nullptr},
      {{true, rvBinary, "C:\\W"}, nullptr},
      {{true, rvMultiString, std::string("C:\\W\0\0", 6)}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.DataType);
    if (c.text) {
      EXPECT_EQ(RegistryString(c.value, "SystemRoot"), c.text);
    } else {
      try {
        RegistryString(c.value, "SystemRoot");
        ADD_FAILURE() << "no exception";
      } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'SystemRoot'");
      }
    }
  }
}

// Reads the layout resource byte for byte, so the parser sees the file exactly as stored.
TFormLayout InstallLayout() {
  std::ifstream in(ZIPKIT_SOURCE_DIR "/resources/install_form.layout", std::ios::binary);
  return TFormLayout::Parse(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The payload of most cases: a setup program, a text, a folder entry and a file inside it.
const std::vector<TTestEntry> kPayload = {
    {"SETUP.EXE", "MZ setup program", 0x4C41, 0x5861},
    {"README.TXT", "read me\r\n", 0x6000, 0x4F98},
    {"sub/", "", 0x6000, 0x4F98},
    {"sub/INFO.TXT", "information", 0x8C20, 0x5421},
};

// One scripted machine: a system root with the payload resource, and the install window built
// from its layout.
struct TMachine {
  // The SystemRoot value ends in a NUL, the way the registry stores strings. The system root is
  // created on the real disk because the form writes its temp folder inside it. The layout is
  // loaded last because it replaces the component's defaults (see
  // LayoutReplacesTheComponentDefaults).
  explicit TMachine(const std::vector<TTestEntry>& Payload = kPayload) : form(host) {
    host.Registry[kNtKey + "\\SystemRoot"] = {true, rvString, SystemRoot() + std::string(1, '\0')};
    host.Resources["RESNAME"] = TestZip(Payload);
    std::filesystem::create_directory(TScriptedHost::Posix(SystemRoot()));
    form.LoadLayout(InstallLayout());
  }
  std::string SystemRoot() const { return host.Path("WINDOWS"); }
  std::string Temp() const { return SystemRoot() + "\\temp"; }
  std::string Reseller() const { return SystemRoot() + "\\m_reseller.bin"; }
  std::string Archive() const { return Temp() + "\\_Install.zip"; }
  std::string InTemp(const std::string& Name) const { return Temp() + "\\" + Name; }

  // The key as RegistryReads records it, without the leading backslash that SystemRootKeyFor
  // returns.
  static inline const std::string kNtKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  TScriptedHost host;
  TInstallForm form;
};

// Each TEST_F gets a fresh machine, so recorded traces never carry over between tests.
class InstallSequence : public ::testing::Test, public TMachine {};

// Every file entry of Payload is in the temp folder under its file part alone, with its data and
// its DOS time stamp; where two share a file part the later one wins; one with a bad CRC-32 is
// absent. No folder is made for the entries' folders.
void ExpectExtracted(const TMachine& m, const std::vector<TTestEntry>& Payload) {
  // Keyed by file part, so a later entry overwrites the pointer of an earlier one: "one/DUP.TXT"
  // and then "two/DUP.TXT" both map to "DUP.TXT", and the second is kept.
  std::map<std::string, const TTestEntry*> last;
  for (const TTestEntry& e : Payload)
    if (!e.Name.ends_with("/")) last[e.Name.substr(e.Name.find_last_of('/') + 1)] = &e;
  for (const auto& [name, e] : last) {
    SCOPED_TRACE(name);
    const std::string path = m.InTemp(name);
    if (e->BadCrc) {
      EXPECT_FALSE(m.host.Exists(path));
      continue;
    }
    EXPECT_EQ(m.host.Contents(path), e->Data);
    // FileAge packs the DOS date into the high 16 bits and the time into the low 16.
    EXPECT_EQ(host::FileAge(path), (int64_t(e->Date) << 16) | e->Time);
  }
  EXPECT_FALSE(m.host.Exists(m.InTemp("sub")));
  // The archive exists only while extraction runs, so it must be gone afterwards.
  EXPECT_FALSE(m.host.Exists(m.Archive()));
}

TEST_F(InstallSequence, RunsEveryStepInOrder) {
  form.FormShow();

  // Exactly one registry read. The scripted host's default platform leads to the NT key, opened
  // with Create set.
  ASSERT_EQ(host.RegistryReads.size(), 1u);
  EXPECT_EQ(host.RegistryReads[0].SubKey, "Software\\Microsoft\\Windows NT\\CurrentVersion");
  EXPECT_TRUE(host.RegistryReads[0].Create);
  EXPECT_EQ(host.RegistryReads[0].ValueName, "SystemRoot");

  EXPECT_EQ(form.ExecutableName, "Setup-ABC.exe");
  EXPECT_EQ(form.ResellerTag, "ABC");
  // TargetDirectory keeps a trailing backslash, while ArchivePath is a file path without one.
  EXPECT_EQ(form.TargetDirectory, Temp() + "\\");
  EXPECT_EQ(form.ArchivePath, Archive());
  // The tag from the module name "Setup-ABC.exe", followed by CR LF.
  EXPECT_EQ(host.Contents(Reseller()), "ABC\r\n");
  ExpectExtracted(*this, kPayload);

  // Extraction runs between the change of folder and the deletion of the archive.
  const std::vector<std::string> events = {
      "mkdir " + Temp(),        "write " + Reseller(), "write " + Archive(),
      "chdir " + Temp() + "\\", "delete " + Archive(), "shell " + Temp() + "\\Setup.exe",
  };
  EXPECT_EQ(host.Events, events);
  ASSERT_EQ(host.ShellCalls.size(), 1u);
  const TScriptedHost::TShellCall& shell = host.ShellCalls[0];
  EXPECT_EQ(shell.Verb, "open");
  EXPECT_EQ(shell.Parameters, "");
  EXPECT_EQ(shell.Directory, "");
  // The shell gets verb "open", no parameters, no directory and show command 1.
  EXPECT_EQ(shell.ShowCommand, 1);

  // Captions show progress in order. The waiting caption appears once because the archive is found
  // on the first poll (compare WaitsUntilTheArchiveIsSeen).
  const std::vector<std::string> captions = {"Warte auf " + Archive(), "Unzip files...",
                                             "Starting Setup.exe...", "Installation running..."};
  EXPECT_EQ(host.Captions, captions);
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_TRUE(host.TimerEnabled);

  EXPECT_FALSE(host.Terminated);
  // The sequence itself never terminates; only the timer tick that follows does.
  form.Timer1Timer();
  EXPECT_TRUE(host.Terminated);
}

// With a tag, the reseller file is rewritten whole, even over a longer old file ("LONGER OLD TAG"
// becomes "B-C\r\n"). Without a tag, any old file is deleted and none is written.
TEST_F(InstallSequence, ResellerFileFollowsTheProgramName) {
  struct Case {
    const char* module;
    const char* old_file;  // nullptr: none before the run
    const char* expected;  // nullptr: none after the run
  };
  const Case cases[] = {
      {"C:\\dist\\Setup-ABC.exe", nullptr, "ABC\r\n"},
      {"C:\\dist\\Setup-ABC.new.exe", "OLD\r\n", "ABC\r\n"},
      {"C:\\dist\\A-B-C.exe", "LONGER OLD TAG\r\n", "B-C\r\n"},
      {"C:\\dist\\Setup.new-ABC.exe", "OLD\r\n", nullptr},
      {"C:\\dist\\Setup-.exe", "OLD\r\n", nullptr},
      {"C:\\dist\\Setup.exe", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    host.Module = c.module;
    // Removed before each case, because the form and host are reused and the previous case's file
    // would otherwise remain.
    std::filesystem::remove(TScriptedHost::Posix(Reseller()));
    if (c.old_file) host.Put(Reseller(), c.old_file);
    form.FormShow();
    if (c.expected)
      EXPECT_EQ(host.Contents(Reseller()), c.expected);
    else
      EXPECT_FALSE(host.Exists(Reseller()));
    EXPECT_TRUE(host.TimerEnabled);
  }
}

// Even when deleting fails, a tagged run still replaces the contents by truncating on write. An
// untagged run leaves the old file in place and shows no message.
TEST_F(InstallSequence, OldResellerFileThatCannotBeDeleted) {
  host.FailDelete.insert(Reseller());
  host.Put(Reseller(), "OLD\r\n");
  host.Module = "C:\\Setup.exe";
  form.FormShow();  // no tag: the old file stays, and nothing is said
  EXPECT_EQ(host.Contents(Reseller()), "OLD\r\n");
  EXPECT_TRUE(host.Messages.empty());

  host.Module = "C:\\Setup-NEW.exe";
  form.FormShow();  // a tag: truncating replaces it
  EXPECT_EQ(host.Contents(Reseller()), "NEW\r\n");
}

TEST_F(InstallSequence, SystemRootWithTrailingBackslash) {
  // A trailing backslash in SystemRoot is not doubled in the paths, and expand-string data without
  // a NUL is accepted.
  host.Registry[kNtKey + "\\SystemRoot"] = {true, rvExpandString, SystemRoot() + "\\"};
  form.FormShow();
  EXPECT_EQ(form.TargetDirectory, Temp() + "\\");
  EXPECT_EQ(host.Contents(Reseller()), "ABC\r\n");
}

// An existing temp folder gives no mkdir event. The stale archive and the longer old README are
// replaced completely, and files that are not in the payload stay.
TEST_F(InstallSequence, ExistingTempFolderArchiveAndFilesAreOverwritten) {
  std::filesystem::create_directory(TScriptedHost::Posix(Temp()));
  host.Put(Archive(), std::string(5000, 'x'));  // a stale archive, longer than the payload
  host.Put(InTemp("README.TXT"), "an older read-me that is longer than the new one");
  host.Put(InTemp("KEEP.TXT"), "not in the payload");
  form.FormShow();
  EXPECT_EQ(std::count(host.Events.begin(), host.Events.end(), "mkdir " + Temp()), 0);
  ExpectExtracted(*this, kPayload);
  EXPECT_EQ(host.Contents(InTemp("KEEP.TXT")), "not in the payload");
  EXPECT_TRUE(host.TimerEnabled);
}

// What the payload holds decides what is left; a failing entry is not reported anywhere.
TEST(InstallPayload, EntriesAreExtractedByFilePart) {
  // Each case uses its own TMachine, because the payload is fixed when the resource is set in the
  // constructor.
  const struct {
    const char* what;
    std::vector<TTestEntry> payload;
  } cases[] = {
      {"bad CRC-32",
       {{"SETUP.EXE", "MZ"},
        {"BROKEN.DAT", "these bytes do not match", 0, 0x5861, true},
        {"AFTER.TXT", "after the broken one"}}},
      {"same file part twice",
       {{"one/DUP.TXT", "first"}, {"Setup.exe", "MZ"}, {"two/DUP.TXT", "second, later"}}},
      {"drive letter and parent steps", {{"C:/x/../../SETUP.EXE", "MZ"}, {"../UP.TXT", "up"}}},
      {"empty entry and only folders", {{"a/", ""}, {"a/b/", ""}, {"EMPTY.TXT", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMachine m(c.payload);
    m.form.FormShow();
    ExpectExtracted(m, c.payload);
    // "../UP.TXT" lands in the temp folder under its file part alone, never next to the system
    // root.
    EXPECT_FALSE(m.host.Exists(m.host.Path("UP.TXT")));
    EXPECT_TRUE(m.host.Messages.empty());
    EXPECT_EQ(m.host.ShellCalls.size(), 1u);
    EXPECT_TRUE(m.host.TimerEnabled);
  }
}

// With no setup program in the payload, the shell reports failure through ShellResult 2. The only
// effect is a message: the files are still extracted and the timer is still enabled.
TEST(InstallPayload, WithoutSetupTheShellFailsAndTheTimerStillRuns) {
  TMachine m(std::vector<TTestEntry>{{"README.TXT", "no setup here"}});
  m.host.ShellResult = 2;  // what the shell answers for a missing file
  m.form.FormShow();
  EXPECT_EQ(m.host.Contents(m.InTemp("README.TXT")), "no setup here");
  EXPECT_EQ(m.host.Messages, std::vector<std::string>{"Unable to start setup.exe!"});
  EXPECT_TRUE(m.host.TimerEnabled);
}

// The constructor's component defaults (eoCreateDirs, plus AutoSave and DOSMode set here) hold
// until a layout is loaded, which sets every listed property.
TEST(InstallPayload, LayoutReplacesTheComponentDefaults) {
  TScriptedHost host;
  TInstallForm form(host);
  EXPECT_TRUE(form.AbZipKit1.ExtractOptions().Contains(eoCreateDirs));
  form.AbZipKit1.SetAutoSave(true);
  form.AbZipKit1.SetDOSMode(true);
  form.LoadLayout(InstallLayout());
  EXPECT_TRUE(form.AbZipKit1.ExtractOptions().Empty());
  EXPECT_FALSE(form.AbZipKit1.AutoSave());
  EXPECT_FALSE(form.AbZipKit1.DOSMode());
  EXPECT_EQ(form.AbZipKit1.FileName(), "");

  form.LoadLayout(TFormLayout::Parse(
      "[AbZipKit1]\nAutoSave=True\nDOSMode=False\nExtractOptions=eoRestorePath, eoCreateDirs"));
  EXPECT_TRUE(form.AbZipKit1.AutoSave());
  // The option set compares equal whatever order the layout lists the options in. An unknown
  // option name makes LoadLayout throw.
  EXPECT_TRUE(form.AbZipKit1.ExtractOptions() == (TAbExtractOptions{eoCreateDirs, eoRestorePath}));
  EXPECT_THROW(form.LoadLayout(TFormLayout::Parse(
                   "[AbZipKit1]\nAutoSave=False\nDOSMode=False\nExtractOptions=eoOther")),
               Exception);
}

// With 2 missing polls, the waiting caption is shown 3 times: twice while the archive is missing
// and once when it is seen. "Unzip files..." follows.
TEST_F(InstallSequence, WaitsUntilTheArchiveIsSeen) {
  host.MissingPolls = 2;
  form.FormShow();
  ASSERT_GE(host.Captions.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Captions[i], "Warte auf " + Archive());
  EXPECT_EQ(host.Captions[3], "Unzip files...");
}

// The sequence ends early with a message; nothing is written and the timer stays off.
TEST_F(InstallSequence, NoSystemRootEndsWithAMessage) {
  // A reference to the static member, so the c_str() pointers stored in the cases stay valid for
  // the whole loop.
  const std::string& nt_key = kNtKey;
  struct Case {
    const char* what;
    uint32_t platform;
    bool unopenable;
    TRegistryValue value;
    const char* opened_key;
    bool create;
  };
  const Case cases[] = {
      {"95 family key lacks the value",
       1,
       false,
       {},
       "Software\\Microsoft\\Windows\\CurrentVersion",
       true},
      {"key cannot be opened", 2, true, {true, rvString, "C:\\W"}, nt_key.c_str(), true},
      {"value absent", 2, false, {}, nt_key.c_str(), true},
      {"value of size 0", 2, false, {true, rvString, ""}, nt_key.c_str(), true},
      {"value only a NUL", 2, false, {true, rvString, std::string(1, '\0')}, nt_key.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMachine m;
    TScriptedHost& host = m.host;
    host.Platform = c.platform;
    if (c.unopenable) host.UnopenableKeys.insert(c.opened_key);
    // Clears the constructor's NT value, so only the case's value, stored under its own key, can
    // be found.
    host.Registry.clear();
    if (c.value.Exists) host.Registry[std::string(c.opened_key) + "\\SystemRoot"] = c.value;
    m.form.FormShow();
    ASSERT_EQ(host.RegistryReads.size(), 1u);
    EXPECT_EQ(host.RegistryReads[0].SubKey, c.opened_key);
    EXPECT_EQ(host.RegistryReads[0].Create, c.create);
    EXPECT_EQ(host.Messages, std::vector<std::string>{"Unable to find Windows-Path!"});
    // The message is the only event, so neither the temp folder nor any file is made.
    EXPECT_TRUE(host.Events.size() == 1 && host.Events[0].starts_with("message "));
    EXPECT_FALSE(host.TimerEnabled);
  }
}

// Platform 3 has no root key: the read uses an empty subkey with Create false, and an empty
// registry yields the missing-path message.
TEST_F(InstallSequence, UnknownPlatformOpensTheMachineKeyItself) {
  host.Platform = 3;
  host.Registry.clear();
  form.FormShow();
  ASSERT_EQ(host.RegistryReads.size(), 1u);
  EXPECT_EQ(host.RegistryReads[0].SubKey, "");
  EXPECT_FALSE(host.RegistryReads[0].Create);
  EXPECT_EQ(host.Messages, std::vector<std::string>{"Unable to find Windows-Path!"});
}

// A DWord SystemRoot raises from RegistryString out of FormShow before any event or caption, so
// the timer stays off.
TEST_F(InstallSequence, WrongTypeOfSystemRootEscapes) {
  host.Registry[kNtKey + "\\SystemRoot"] = {true, rvDWord, std::string("\x01\0\0\0", 4)};
  try {
    form.FormShow();
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'SystemRoot'");
  }
  EXPECT_TRUE(host.Events.empty());
  EXPECT_TRUE(host.Captions.empty());
  EXPECT_FALSE(host.TimerEnabled);
}

// A failed mkdir ends the sequence with a message before the reseller file or any caption.
TEST_F(InstallSequence, TempFolderThatCannotBeCreated) {
  host.FailCreateDir.insert(Temp());
  form.FormShow();
  EXPECT_EQ(host.Messages, std::vector<std::string>{"Unable to create directory " + Temp()});
  EXPECT_FALSE(host.Exists(Reseller()));
  EXPECT_TRUE(host.Captions.empty());
  EXPECT_FALSE(host.TimerEnabled);
}

// Failures of the host leave the sequence as exceptions, at the step where they happen.
TEST_F(InstallSequence, HostFailuresEscapeAndLeaveTheirTraces) {
  // The flags say whether the reseller file and the archive still exist after the exception.
  struct Case {
    const char* what;
    void (*arrange)(TMachine&);
    const char* message;  // %s: the archive path, %r: the reseller file
    bool reseller_left;
    bool archive_left;
  };
  const Case cases[] = {
      {"reseller file cannot be created",
       [](TMachine& t) { t.host.FailCreateFile.insert(t.Reseller()); }, "Cannot create file %r",
       false, false},
      {"payload resource is missing", [](TMachine& t) { t.host.Resources.clear(); },
       "Resource RESNAME not found", true, false},
      {"archive cannot be created", [](TMachine& t) { t.host.FailCreateFile.insert(t.Archive()); },
       "Cannot create file %s", true, false},
      {"current folder cannot be changed",
       [](TMachine& t) { t.host.FailSetCurrentDir = t.Temp() + "\\"; }, "I/O error 3", true, true},
      {"payload is not a ZIP archive",
       [](TMachine& t) {
         // The resource bytes exist but are no ZIP, so the failure comes only when the archive is
         // opened, after the folder change.
         t.host.Resources["RESNAME"] = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
       },
       "Invalid file - not a PKZip file", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMachine machine;
    TMachine* t = &machine;
    c.arrange(machine);
    // Replaces the placeholders with this machine's paths, for example "Cannot create file %s"
    // becomes "Cannot create file " followed by Archive().
    std::string expected = c.message;
    if (const size_t at = expected.find("%s"); at != std::string::npos)
      expected.replace(at, 2, t->Archive());
    if (const size_t at = expected.find("%r"); at != std::string::npos)
      expected.replace(at, 2, t->Reseller());
    try {
      t->form.FormShow();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), expected);
    }
    // Every failing step comes after mkdir, so the temp folder is always there.
    EXPECT_TRUE(t->host.DirectoryExists(t->Temp()));
    EXPECT_EQ(t->host.Exists(t->Reseller()), c.reseller_left);
    EXPECT_EQ(t->host.Exists(t->Archive()), c.archive_left);
    EXPECT_TRUE(t->host.Messages.empty());
    EXPECT_TRUE(t->host.ShellCalls.empty());
    EXPECT_FALSE(t->host.TimerEnabled);
  }
}

// The shell result counts as a failure at 32 and below, and as success from 33 up. The two cases
// on either side, 32 and 33, mark that boundary.
TEST_F(InstallSequence, ShellResultOf32OrLessIsAFailure) {
  const struct {
    uintptr_t result;
    bool failed;
  } cases[] = {{0, true}, {2, true}, {31, true}, {32, true}, {33, false}, {42, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    host.ShellResult = c.result;
    // The same form runs again for each case, so the recorded traces are reset before it.
    host.Messages.clear();
    host.Captions.clear();
    host.TimerEnabled = false;
    form.FormShow();
    EXPECT_EQ(host.Messages.size(), c.failed ? 1u : 0u);
    if (c.failed) {
      EXPECT_EQ(host.Messages[0], "Unable to start setup.exe!");
    }
    // The final caption and the timer follow even when the shell call failed.
    EXPECT_EQ(host.Captions.back(), "Installation running...");
    EXPECT_TRUE(host.TimerEnabled);
  }
}

}  // namespace
}  // namespace zipkit
