// Symbolic links already standing in the target folder: extraction replaces a link at an entry's
// name (when overwriting is allowed), never writes, stamps or deletes through it, and never
// follows a link into a folder it made itself. Folder links that the user made are followed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/extraction.h"
#include "tests/hostile/tree_snapshot.h"

namespace zipkit {
namespace {

namespace fs = std::filesystem;
using testing::Extraction;
using testing::FixtureEntry;
using testing::SnapshotTree;

constexpr const char* kData = "the entry's bytes\n";

// An entry made on Unix with mode 0777, so that a mode applied through a link would show.
FixtureEntry UnixEntry(const std::string& Name, bool BadCrc) {
  FixtureEntry e;
  e.name = Name;
  e.data = kData;
  e.made_by = 0x0314;
  e.external_attributes = 0100777u << 16;
  if (BadCrc) e.crc_delta = 1;
  return e;
}

// Beside "out": "outside" with a file "victim" (mode 0600) that no extraction may touch, and
// "linked", a folder the user links to.
void PrepareSurroundings(const Extraction& X) {
  fs::create_directory(X.dir.Native("outside"));
  fs::create_directory(X.dir.Native("linked"));
  X.dir.Write("outside/victim", {'v', 'i', 'c', 't', 'i', 'm'});
  fs::permissions(X.dir.Native("outside/victim"), fs::perms::owner_read | fs::perms::owner_write);
}

bool IsLink(const fs::path& P) { return fs::is_symlink(fs::symlink_status(P)); }

struct LinkCase {
  const char* what;
  const char* entry;
  bool bad_crc;
  std::vector<std::pair<std::string, std::string>> links;  // name in out -> link text
  std::optional<bool> overwrite;  // the answer to OnConfirmOverwrite; none: no handler
  bool asked;                     // OnConfirmOverwrite must have been asked
  bool fails;
  const char* link_left;          // a link that must still stand as it was ("" none)
  const char* lands_at;           // where the entry's bytes must be, from the test folder
};

const LinkCase kLinkCases[] = {
    {"link to a file outside, overwriting allowed", "f", false, {{"f", "../outside/victim"}},
     true, true, false, "", "out/f"},
    {"link to a file outside, no handler", "f", false, {{"f", "../outside/victim"}},
     std::nullopt, false, false, "", "out/f"},
    {"link to a file outside, overwriting refused", "f", false, {{"f", "../outside/victim"}},
     false, true, false, "f", ""},
    {"dangling link, overwriting allowed", "f", false, {{"f", "../outside/new"}}, true, true,
     false, "", "out/f"},
    {"dangling link, overwriting refused", "f", false, {{"f", "../outside/new"}}, false, true,
     false, "f", ""},
    {"failing entry at a link to a file outside", "f", true, {{"f", "../outside/victim"}},
     std::nullopt, false, true, "f", ""},
    {"dangling link as a folder of the entry", "d/f", false, {{"d", "../outside/newdir"}},
     std::nullopt, false, true, "d", ""},
    {"link to a file as a folder of the entry", "d/f", false, {{"d", "../outside/victim"}},
     std::nullopt, false, true, "d", ""},
    {"the user's link to a folder is followed", "d/f", false, {{"d", "../linked"}},
     std::nullopt, false, false, "d", "linked/f"},
};

TEST(ExtractLinks, LinksInTheTargetAreReplacedNeverWrittenThrough) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.what);
    Extraction x({UnixEntry(c.entry, c.bad_crc)});
    PrepareSurroundings(x);
    for (const auto& [name, text] : c.links) fs::create_symlink(text, x.dir.Native("out/" + name));
    int asked = 0;
    if (c.overwrite) {
      x.archive->OnConfirmOverwrite = [&](std::string&, bool& Confirm) {
        ++asked;
        Confirm = *c.overwrite;
      };
    }
    x.archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
    const auto outside = SnapshotTree(x.dir.Native("outside"));

    x.archive->ExtractMatching("*.*");

    EXPECT_EQ(SnapshotTree(x.dir.Native("outside")), outside) << "something outside changed";
    EXPECT_EQ(x.failures.size(), c.fails ? 1u : 0u);
    EXPECT_EQ(asked > 0, c.asked);
    for (const auto& [name, text] : c.links) {
      if (name != c.link_left) continue;
      ASSERT_TRUE(IsLink(x.dir.Native("out/" + name)));
      EXPECT_EQ(fs::read_symlink(x.dir.Native("out/" + name)).string(), text);
    }
    if (*c.lands_at != '\0') {
      const fs::path at = x.dir.Native(c.lands_at);
      EXPECT_FALSE(IsLink(at));
      EXPECT_EQ(x.dir.Read(c.lands_at), kData);
      struct stat st;
      ASSERT_EQ(::lstat(at.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0777u) << "the mode went elsewhere";
    }
    x.ExpectNoStagedFiles();
  }
}

// A folder that the extraction made is swapped for a link to the outside between two entries
// (another program at work in the target): the second entry is not written through it.
TEST(ExtractLinks, FolderMadeByExtractionIsNotFollowedOnceItBecameALink) {
  Extraction x({UnixEntry("a/x", false), UnixEntry("a/y", false)});
  PrepareSurroundings(x);
  x.archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
  x.archive->ExtractByIndex(0, "");
  ASSERT_EQ(x.dir.Read("out/a/x"), kData);
  fs::remove_all(x.dir.Native("out/a"));
  fs::create_symlink("../outside", x.dir.Native("out/a"));
  const auto outside = SnapshotTree(x.dir.Native("outside"));

  x.archive->ExtractByIndex(1, "");

  EXPECT_EQ(x.failures.size(), 1u);
  EXPECT_EQ(SnapshotTree(x.dir.Native("outside")), outside);
}

}  // namespace
}  // namespace zipkit
