/*
 * Checks the Unix-field readers against items built by hand: a table of names, version-made-by
 * values, flags and extra fields is run through Utf8Name, an extended time stamp made by
 * ExtendedTimeField is read back through ExtendedModTime, and UnixMode is tried on the same
 * attributes under a Unix and a DOS host.
 */
#include "zip/zip_unix_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/crc32.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_records.h"

namespace zipkit {
namespace {

// Frames one extra-field block as the readers expect it: the id and the data length, each as two
// little-endian bytes, then the data itself; only the low 16 bits of the length are kept.
std::string Block(uint16_t Id, const std::string& Data) {
  std::string b = {static_cast<char>(Id), static_cast<char>(Id >> 8),
                   static_cast<char>(Data.size()), static_cast<char>(Data.size() >> 8)};
  return b + Data;
}

using testing::Le32;

// Starts from all ones and inverts the result, giving the usual CRC-32 of S, the value a Unicode
// Path field carries for the name it stands for.
uint32_t Crc(const std::string& S) {
  return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(S.data()), S.size());
}

// The name and extra field are set together with their lengths, so readers that go by the recorded
// lengths see exactly these bytes.
std::unique_ptr<TAbZipItem> Item(const std::string& Name, uint16_t MadeBy, uint16_t Flags,
                                 const std::string& Extra) {
  auto owned = std::make_unique<TAbZipItem>();
  TAbZipItem& item = *owned;
  item.DirectoryRecord.FileName = Name;
  item.DirectoryRecord.FileNameLength = static_cast<uint16_t>(Name.size());
  item.DirectoryRecord.ExtraField = Extra;
  item.DirectoryRecord.ExtraFieldLength = static_cast<uint16_t>(Extra.size());
  item.SetMadeByVersion(MadeBy);
  item.SetFlags(Flags);
  return owned;
}

TEST(UnixFields, Utf8NameFromTheFieldTheFlagOrUnix) {
  const std::string cp437 = "r\x82sum\x82.txt", utf8 = "r\xC3\xA9sum\xC3\xA9.txt";
  // Version byte 1, the CRC-32 of the stored CP437 name, then the UTF-8 name; stale carries the
  // CRC of another name, so its UTF-8 must be ignored.
  const std::string field =
      Block(kExtraUnicodePath, std::string("\x01", 1) + Le32(Crc(cp437)) + utf8);
  const std::string stale =
      Block(kExtraUnicodePath, std::string("\x01", 1) + Le32(Crc("other")) + utf8);
  struct Case {
    const char* what;
    std::string name;
    uint16_t made_by, flags;
    std::string extra;
    std::optional<std::string> want;
  };
  // Only a matching field, flag bit 11 or non-ASCII valid UTF-8 on a Unix entry yield a name; a
  // field one byte short, a stale CRC, invalid UTF-8 or plain ASCII leave none.
  const Case cases[] = {
      {"DOS name in CP437", cp437, 20, 0, "", std::nullopt},
      {"Unicode Path whose CRC-32 matches", cp437, 20, 0, field, utf8},
      {"Unicode Path behind another block", cp437, 20, 0, Block(0x5455, "\x01zzzz") + field, utf8},
      {"stale Unicode Path", cp437, 20, 0, stale, std::nullopt},
      {"Unicode Path cut short", cp437, 20, 0, field.substr(0, field.size() - 1), std::nullopt},
      {"flag bit 11", utf8, 20, kFlagUtf8Name, "", utf8},
      {"UTF-8 made on Unix", utf8, kMadeByUnix, 0, "", utf8},
      {"CP437 made on Unix is no UTF-8", cp437, kMadeByUnix, 0, "", std::nullopt},
      {"ASCII made on Unix", "plain.txt", kMadeByUnix, 0, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8Name(*Item(c.name, c.made_by, c.flags, c.extra)), c.want);
  }
}

TEST(UnixFields, ExtendedTimeRoundTripAndMode) {
  // Nine bytes: the four-byte block header, one flags byte and the 32-bit seconds.
  const std::string field = ExtendedTimeField(1234567891);
  ASSERT_EQ(field.size(), 9u);
  EXPECT_EQ(ExtendedModTime(*Item("a", kMadeByUnix, 0, field)), 1234567891);
  // Flags without the modification time, and a block too short for it, give none.
  EXPECT_EQ(ExtendedModTime(*Item("a", kMadeByUnix, 0, Block(kExtraExtendedTime, "\x02zzzz"))),
            std::nullopt);
  EXPECT_EQ(ExtendedModTime(*Item("a", kMadeByUnix, 0, Block(kExtraExtendedTime, "\x01zz"))),
            std::nullopt);
  // 2^40 seconds does not fit the field's 32 bits, so no field is made at all.
  EXPECT_EQ(ExtendedTimeField(int64_t{1} << 40), "");

  auto unix_item = Item("a", kMadeByUnix, 0, "");
  // The mode sits in the high 16 bits, a DOS attribute in the low ones; only the Unix host gets it
  // back, since made-by 20 has host byte 0.
  unix_item->SetAttributes(0100755u << 16 | 0x20);
  EXPECT_EQ(UnixMode(*unix_item), 0100755u);
  auto dos_item = Item("a", 20, 0, "");
  dos_item->SetAttributes(0100755u << 16 | 0x20);
  EXPECT_EQ(UnixMode(*dos_item), std::nullopt);
}

}  // namespace
}  // namespace zipkit
