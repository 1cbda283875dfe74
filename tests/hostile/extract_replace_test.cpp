// An entry replaces the file of its name only once it has passed: whatever makes it fail, the
// old file stays as it was (bytes and mode) and no staged file is left; and the archive being
// read is never written over by an entry of its own name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/errors.h"
#include "tests/support/extraction.h"

namespace zipkit {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::Extraction;
using testing::FixtureEntry;
using testing::Noise;

const std::string kOld = "the file that was there before\n";

struct ReplaceCase {
  const char* what;
  std::function<void(FixtureEntry&)> make;   // how the entry is damaged
  std::function<void(Extraction&)> prepare;  // what happens after loading
  int32_t error_code;                        // the item's failure; 0: it passes
};

const ReplaceCase kReplaceCases[] = {
    {"the entry passes", [](FixtureEntry&) {}, [](Extraction&) {}, 0},
    {"wrong password", [](FixtureEntry& e) { e.password = "right"; },
     [](Extraction& x) { x.archive->Password = "wrong"; }, 4},
    {"bad CRC-32", [](FixtureEntry& e) { e.crc_delta = 1; }, [](Extraction&) {}, 23},
    {"data cut off", [](FixtureEntry&) {},
     [](Extraction& x) { fs::resize_file(x.dir.Native("a.zip"), 40000); }, 29},
    {"aborted by the user", [](FixtureEntry&) {},
     [](Extraction& x) {
       x.archive->OnArchiveItemProgress = [](TObject*, TAbArchiveItem*, uint8_t, bool& Abort) {
         Abort = true;
       };
     },
     9},
};

TEST(ExtractReplace, FailingEntryLeavesTheOldFileAsItWas) {
  for (const uint16_t method : {0, 8}) {
    for (const ReplaceCase& c : kReplaceCases) {
      SCOPED_TRACE(std::string(c.what) + (method == 0 ? ", stored" : ", deflated"));
      FixtureEntry e = Entry("f", Noise(100000, 3), method);
      c.make(e);
      Extraction x({e});
      x.dir.Write("out/f", std::vector<uint8_t>(kOld.begin(), kOld.end()));
      fs::permissions(x.dir.Native("out/f"), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read);
      c.prepare(x);

      x.archive->ExtractMatching("*.*");

      if (c.error_code == 0) {
        EXPECT_TRUE(x.failures.empty());
        EXPECT_EQ(x.dir.Read("out/f"), e.data);
      } else {
        ASSERT_EQ(x.failures.size(), 1u);
        EXPECT_EQ(x.failures[0].code, c.error_code);
        EXPECT_EQ(x.dir.Read("out/f"), kOld);
        EXPECT_EQ(fs::status(x.dir.Native("out/f")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      }
      EXPECT_EQ(x.dir.Files(), (std::vector<std::string>{"a.zip", "out/f"})) << "litter";
    }
  }
}

// Extracted into its own folder, an entry named like the archive fails (the archive is not
// truncated under the reader), and the entries after it come out whole.
TEST(ExtractReplace, EntryNamedLikeTheArchiveDoesNotOverwriteIt) {
  Extraction x({Entry("a.zip", "not the archive", 0), Entry("b", Noise(20000, 4), 8)});
  const std::string archive_bytes = x.dir.Read("a.zip");
  x.archive->SetBaseDirectory(x.dir.Path());

  x.archive->ExtractMatching("*.*");

  ASSERT_EQ(x.Failed(), (std::set<std::string>{"a.zip"}));
  EXPECT_EQ(x.failures[0].error_class, ecCreateFault);
  EXPECT_EQ(x.dir.Read("a.zip"), archive_bytes);
  EXPECT_EQ(x.dir.Read("b"), x.entries[1].data);
}

}  // namespace
}  // namespace zipkit
