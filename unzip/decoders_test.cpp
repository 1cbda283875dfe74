#include "unzip/decoders.h"

#include <gtest/gtest.h>

#include "support/errors.h"
#include "tests/support/opened_zip.h"

namespace zipkit {
namespace {

using testing::FixtureEntry;
using testing::Opened;

TEST(Decoders, RefusalsNameTheMethod) {
  const struct {
    uint16_t method;
    const char* text;
  } cases[] = {
      {98, "Cannot extract file - unsupported compression method 98 (PPMd)"},
      {7, "Cannot extract file - unsupported compression method 7 (Tokenize)"},
      {200, "Cannot extract file - unsupported compression method 200"},
      {0x108, "Cannot extract file - unsupported compression method 264"},  // not method 8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(FindDecoder(c.method), nullptr);
    try {
      DecoderFor(c.method);
      ADD_FAILURE() << "accepted";
    } catch (const EAbZipInvalidMethod& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.ErrorCode, 90);
    }
  }
}

// The version an entry records refuses nothing by itself: what it needs decides. A streamed
// entry of version 4.5 (its data descriptor may be 64-bit) reads from its central record.
TEST(Decoders, RecordedVersionAloneRefusesNothing) {
  for (uint16_t version : {20, 45, 63, 0x3FF}) {
    SCOPED_TRACE(version);
    FixtureEntry e;
    e.name = "a.txt";
    e.data = "contents";
    e.version_needed = version;
    e.crc_in_descriptor = version == 45;
    Opened o({e});
    o.archive->ExtractMatching("*.*");
    EXPECT_TRUE(o.failures.empty());
    EXPECT_EQ(o.dir.Read("out/a.txt"), "contents");
  }
}

}  // namespace
}  // namespace zipkit
