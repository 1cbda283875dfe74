// Link entries restored as symbolic links: made only when they lead below the target, never a
// way for an entry to reach outside it, whatever the archive's order or the links standing
// there already.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "tests/support/extraction.h"
#include "tests/hostile/tree_snapshot.h"
#include "unzip/extract_link.h"

namespace zipkit {
namespace {

namespace fs = std::filesystem;
using testing::Extraction;
using testing::FixtureEntry;
using testing::SnapshotTree;

// Builds a regular-file entry whose data names the entry, with permissions 0644 in the high 16
// bits of the external attributes.
FixtureEntry File(const std::string& Name) {
  FixtureEntry e;
  e.name = Name;
  e.data = "bytes of " + Name;
  e.made_by = 0x031E;
  e.external_attributes = 0100644u << 16;
  return e;
}

// Turns a file entry into a link entry: the data becomes the link text and the mode takes the
// symbolic-link type (0120777), so RestoreSymlinks alone decides whether the entry becomes a link.
FixtureEntry Link(const std::string& Name, const std::string& Text) {
  FixtureEntry e = File(Name);
  e.data = Text;
  e.external_attributes = 0120777u << 16;
  return e;
}

// symlink_status does not follow the final link, so a dangling link still counts as a link.
bool IsLink(const fs::path& P) { return fs::is_symlink(fs::symlink_status(P)); }

// One case of the table. The entries go into a fresh archive, standing links are made under out
// before extraction, and an entry in neither set must come out as a plain file holding its data.
struct LinkEntryCase {
  const char* what;
  std::vector<FixtureEntry> entries;                     // in archive order
  // Each pair is a name below out and that link's text.
  std::vector<std::pair<std::string, std::string>> standing;  // links in out before
  std::set<std::string> links_made;                      // entries that must be links now
  std::set<std::string> failed;                          // entries that must fail
};

// This is 4096 characters, one more than kMaxLinkText, so the "link text too long" case must fail.
const std::string kLong(kMaxLinkText + 1, 'a');

// Link text is resolved against the disk as it stands when the link is made. For example, "u/x"
// through out/u -> nowhere leads to out/nowhere/x, still below out, so it passes; through
// "../nowhere" it leads beside out and fails.
const LinkEntryCase kCases[] = {
    {"link to a file beside it", {File("f"), Link("l", "f")}, {}, {"l"}, {}},
    {"link from a folder up to a file", {File("f"), Link("d/l", "../f")}, {}, {"d/l"}, {}},
    {"link to a name not there", {Link("l", "missing")}, {}, {"l"}, {}},
    {"link to its own folder", {Link("d/self", ".")}, {}, {"d/self"}, {}},
    {"link up and out", {Link("l", "../outside/victim")}, {}, {}, {"l"}},
    {"link from a folder up and out", {Link("d/l", "../../outside")}, {}, {}, {"d/l"}},
    {"absolute link", {Link("l", "/etc/passwd")}, {}, {}, {"l"}},
    {"absolute link to the root", {Link("l", "/")}, {}, {}, {"l"}},
    {"empty link", {Link("l", "")}, {}, {}, {"l"}},
    {"link text too long", {Link("l", kLong)}, {}, {}, {"l"}},
    {"file below a link made earlier", {Link("d", "sub"), File("d/x")}, {}, {"d"}, {"d/x"}},
    {"link below a link made earlier", {Link("d", "."), Link("d/l", "../outside")}, {}, {"d"},
     {"d/l"}},
    {"link through a standing link out", {Link("l", "u/victim")}, {{"u", "../outside"}}, {},
     {"l"}},
    {"link in a folder the user linked outside", {Link("u/l", "x")}, {{"u", "../linked"}}, {},
     {"u/l"}},
    {"link through a dangling standing link", {Link("l", "u/x")}, {{"u", "nowhere"}}, {"l"}, {}},
    {"link through a dangling standing link out", {Link("l", "u/x")}, {{"u", "../nowhere"}}, {},
     {"l"}},
    {"link through a link made earlier, dangling then", {Link("n", "./m"), Link("l", "n/x")}, {},
     {"n", "l"}, {}},
    // n/.. would be out/.. once a later entry m -> "." is made.
    {"up from a name not there yet", {Link("n", "m/.."), Link("m", ".")}, {}, {"m"}, {"n"}},
    {"up through a link made earlier, dangling then", {Link("n", "./m"), Link("l", "n/../f")},
     {}, {"n"}, {"l"}},
    {"link replaces a standing link out", {Link("l", "f"), File("f")},
     {{"l", "../outside/victim"}}, {"l"}, {}},
};

// Each case runs in a fresh Extraction. outside and linked sit beside out, so a "../outside" link
// text leaves the base folder, and their snapshots taken before extraction must match afterwards.
TEST(ExtractLink, LinksAreMadeOnlyBelowTheTarget) {
  for (const LinkEntryCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Extraction x(c.entries);
    fs::create_directory(x.dir.Native("outside"));
    fs::create_directory(x.dir.Native("linked"));
    x.dir.Write("outside/victim", {'v'});
    // Standing links are made inside out before any entry is extracted; for example, {"u",
    // "../outside"} makes out/u lead to the sibling folder.
    for (const auto& [name, text] : c.standing)
      fs::create_symlink(text, x.dir.Native("out/" + name));
    x.archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
    x.archive->RestoreSymlinks = true;
    const auto outside = SnapshotTree(x.dir.Native("outside"));
    const auto linked = SnapshotTree(x.dir.Native("linked"));

    x.archive->ExtractMatching("*.*");

    EXPECT_EQ(SnapshotTree(x.dir.Native("outside")), outside) << "something outside changed";
    EXPECT_EQ(SnapshotTree(x.dir.Native("linked")), linked) << "something outside changed";
    EXPECT_EQ(x.Failed(), c.failed);
    for (const FixtureEntry& e : c.entries) {
      const fs::path at = x.dir.Native("out/" + e.name);
      if (c.links_made.count(e.name)) {
        ASSERT_TRUE(IsLink(at)) << e.name;
        // A made link must hold the entry's data unchanged as its text.
        EXPECT_EQ(fs::read_symlink(at).string(), e.data);
      } else if (c.failed.count(e.name)) {
        // A failed entry may leave nothing, or a link, at its path, but never a written file or
        // folder.
        EXPECT_TRUE(!fs::exists(fs::symlink_status(at)) || IsLink(at)) << e.name << " was made";
      } else {
        EXPECT_FALSE(IsLink(at)) << e.name;
        EXPECT_EQ(x.dir.Read("out/" + e.name), e.data);
      }
    }
    // Whether an entry was made or failed, no staged file may remain afterwards.
    x.ExpectNoStagedFiles();
  }
}

// Without the option (the engine's default) a link entry stays a file holding its text.
TEST(ExtractLink, WithoutTheOptionLinksAreFiles) {
  Extraction x({Link("l", "../outside/victim")});
  x.archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
  x.archive->ExtractMatching("*.*");
  EXPECT_TRUE(x.failures.empty());
  EXPECT_FALSE(IsLink(x.dir.Native("out/l")));
  EXPECT_EQ(x.dir.Read("out/l"), "../outside/victim");
}

TEST(ExtractLink, ResolvingFollowsLinksOnTheWay) {
  testing::TestDir dir;
  fs::create_directories(dir.Native("base/a/b"));
  // ab and up form a chain: from base, "ab" goes to base/a/b, then up's "../.." climbs from
  // base/a/b back to base.
  fs::create_symlink("a/b", dir.Native("base/ab"));
  fs::create_symlink("../..", dir.Native("base/a/b/up"));
  const std::string base = dir.Path("base");
  const struct {
    const char* folder;
    const char* text;
    const char* leads_to;  // below the test folder; "" none
  } cases[] = {
      {"base", "x", "base\\x"},
      {"base", "ab/x", "base\\a\\b\\x"},
      {"base", "ab/../x", "base\\a\\x"},     // ".." from where the link leads, not lexically
      {"base", "ab/up/x", "base\\x"},        // a chain of links
      {"base\\a", "./b/.//x", "base\\a\\b\\x"},
      {"base", "../x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.text);
    // Folder must be a full path in the host's spelling, hence RealFileName; expected results use
    // backslashes between names.
    const auto got = ResolveLinkText(host::RealFileName(dir.Path(c.folder)), c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, host::RealFileName(dir.Path("")) + "\\" + c.leads_to);
  }
  // A link that names itself loops, so resolution returns none.
  fs::create_symlink("loop", dir.Native("base/loop"));
  EXPECT_FALSE(ResolveLinkText(host::RealFileName(base), "loop/x").has_value());
  // Paths are compared by whole names: a trailing separator on the base is allowed, and "basement"
  // is not below "base" though it shares the prefix.
  EXPECT_TRUE(IsPathBelow("\\t\\base\\x", "\\t\\base"));
  EXPECT_TRUE(IsPathBelow("\\t\\base", "\\t\\base\\"));
  EXPECT_FALSE(IsPathBelow("\\t\\basement", "\\t\\base"));
  EXPECT_FALSE(IsPathBelow("\\t", "\\t\\base"));
}

}  // namespace
}  // namespace zipkit
