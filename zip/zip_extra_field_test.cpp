#include "zip/zip_extra_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zip/zip_aes.h"

namespace zipkit {
namespace {

struct TSeen {
  uint16_t Id;
  size_t Offset;
  std::string Data;
  bool operator==(const TSeen&) const = default;
};

std::vector<TSeen> Walk(const std::string& Extra) {
  std::vector<TSeen> seen;
  TExtraFieldReader blocks(Extra);
  for (TExtraBlock b; blocks.Next(b);) seen.push_back({b.Id, b.Offset, std::string(b.Data)});
  return seen;
}

TEST(ExtraField, WalkStopsAtTheFirstBlockCutShort) {
  const std::string a = ExtraBlock(0x5455, std::string("\x01\x02\x03\x04\x05", 5));
  const std::string empty = ExtraBlock(0xCAFE, "");
  const std::string b = ExtraBlock(0x0001, std::string(16, '\xFF'));
  ASSERT_EQ(a.substr(0, 4), std::string("\x55\x54\x05\x00", 4));  // id, then size
  struct {
    std::string Extra;
    std::vector<TSeen> Blocks;
  } const cases[] = {
      {"", {}},
      {a + empty + b,
       {{0x5455, 0, a.substr(4)}, {0xCAFE, a.size(), ""}, {0x0001, a.size() + 4, b.substr(4)}}},
      // Fewer than four bytes left: no block header.
      {a + "\x01\x00\x02", {{0x5455, 0, a.substr(4)}}},
      // A size past the end: that block and all after it are gone.
      {a + b.substr(0, b.size() - 1), {{0x5455, 0, a.substr(4)}}},
      {b.substr(0, 4) + a, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.Extra), c.Blocks) << c.Extra.size();

  EXPECT_EQ(FindExtraBlock(a + empty + b, 0x0001)->Offset, a.size() + 4);
  EXPECT_FALSE(FindExtraBlock(a + b.substr(0, 10), 0x0001));
}

// The AES field is the first 0x9901 block that names the vendor "AE" with seven bytes or more.
TEST(ExtraField, AesParametersRoundTripAndForeignBlocksAreSkipped) {
  TZipAesExtra aes;
  aes.Version = 1;
  aes.Strength = 2;
  aes.Method = 12;
  const std::string field = aes.Field();
  EXPECT_EQ(field, std::string("\x01\x99\x07\x00\x01\x00" "AE" "\x02\x0C\x00", 11));

  const std::string foreign = ExtraBlock(kAesExtraId, std::string("\x02\x00XY\x03\x08\x00", 7));
  const std::string short_one = ExtraBlock(kAesExtraId, std::string("\x02\x00" "AE\x03", 5));
  const auto found = TZipAesExtra::Find(ExtraBlock(0x5455, "t") + foreign + short_one + field);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Version, 1);
  EXPECT_EQ(found->Strength, 2);
  EXPECT_EQ(found->Method, 12);
  EXPECT_FALSE(TZipAesExtra::Find(foreign + short_one));
  EXPECT_FALSE(TZipAesExtra::Find(field.substr(0, field.size() - 1)));
}

}  // namespace
}  // namespace zipkit
