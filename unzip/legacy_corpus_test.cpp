// Every shrunk, reduced and imploded entry of the archives other tools made (the conformance
// corpus and the benchmark archives) decodes to its size and CRC-32.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/testing/requirement.h"
#include "tests/support/legacy_check.h"
#include "tests/support/mini_zip.h"

namespace zipkit::legacy {
namespace {

// Archive paths are appended to this directly, so it has to end in a slash.
const std::string kShared = std::string(ZIPKIT_SOURCE_DIR) + "/../shared/";

const char* const kArchives[] = {
    "corpus/third-party/pkzip-dos/PKZ80A1.ZIP",
    "corpus/third-party/pkzip-dos/PKZ80B1.ZIP",
    "corpus/third-party/pkzip-dos/PKZ80B2.ZIP",
    "corpus/third-party/pkzip-dos/PKZ80B3.ZIP",
    "corpus/third-party/pkzip-dos/PKZ80B4.ZIP",
    "corpus/third-party/pkzip-dos/PKZ110.ZIP",
    "corpus/third-party/commons-compress/SHRUNK.ZIP",
    "corpus/third-party/commons-compress/imploding-4Kdict-2trees.zip",
    "corpus/third-party/commons-compress/imploding-8Kdict-3trees.zip",
    "corpus/third-party/commons-compress/lorem-ipsum-implode.zip",
    "corpus/third-party/commons-compress/moby-imploded.zip",
    "corpus/third-party/rust-zip2/shrink.zip",
    "corpus/third-party/rust-zip2/reduce.zip",
    "corpus/third-party/rust-zip2/implode.zip",
    "bench-data/legacy/PKZ110EI.ZIP",
    "bench-data/legacy/PKZ110ES.ZIP",
    "bench-data/legacy/PKZ80B4.ZIP",
};

// Each entry is checked three ways: the decoder must not flag corruption, its output length must
// equal the stored unpacked size, and the CRC-32 of that output must match the stored one.
TEST(LegacyCorpus, EveryEntryDecodesToItsSizeAndCrc) {
  ZIPKIT_REQUIRE(std::filesystem::exists(kShared + "corpus"),
                 "no shared corpus beside the tree (" + kShared + "corpus)");
  // Keyed by Codec::Label(). The loop at the end checks that each expected label was reached at
  // least once.
  std::map<std::string, int> decoded;  // by method and flags
  for (const char* name : kArchives) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> zip = testing::ReadFile(kShared + name);
    for (const testing::MiniEntry& e : testing::ReadEntries(zip)) {
      // ZIP method numbers: 1 is shrink, 2 to 5 are reduce with factors 1 to 4, and 6 is implode.
      // Every other method is skipped.
      if (e.method < 1 || e.method > 6) continue;
      // General-purpose flag bit 1 (value 2) selects the 8K implode dictionary, and bit 2 (value
      // 4) selects three Shannon-Fano trees.
      const testing::Codec c{e.method, (e.flags & 2) != 0, (e.flags & 4) != 0};
      // Copying only the entry's packed bytes keeps the decoder from reading past them into the
      // rest of the archive.
      const std::vector<uint8_t> packed(e.data, e.data + e.packed);
      const auto d = testing::DecodeFast(c, packed, e.unpacked);
      EXPECT_FALSE(d.corrupt) << e.name;
      EXPECT_EQ(d.bytes.size(), e.unpacked) << e.name;
      EXPECT_EQ(testing::Crc32Of(d.bytes), e.crc) << e.name;
      // An entry is counted here even when its checks above failed.
      ++decoded[c.Label()];
    }
  }
  // Every method and every implode variant the corpus holds was reached.
  for (const char* label :
       {"shrink", "reduce1", "reduce2", "reduce3", "reduce4", "implode4k2t", "implode8k3t"})
    EXPECT_GT(decoded[label], 0) << label;
}

}  // namespace
}  // namespace zipkit::legacy
