#include "support/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/errors.h"

namespace zipkit {
namespace {

// One field of each width, every byte of it distinct, so that a swapped or dropped byte shows.
struct TField {
  int Width;
  uint64_t Value;
  std::string Bytes;  // as it lies on disk, least significant byte first
};

const std::vector<TField>& Fields() {
  static const std::vector<TField> fields = {
      {1, 0xA5, "\xA5"},
      {2, 0x0102, "\x02\x01"},
      {4, 0x50'4B'03'04, "\x04\x03\x4B\x50"},
      {8, 0x0123'4567'89AB'CDEF, "\xEF\xCD\xAB\x89\x67\x45\x23\x01"},
      {2, 0xFFFF, "\xFF\xFF"},
      {4, 0x8000'0001, std::string("\x01\0\0\x80", 4)},
      {8, 0xFFFF'FFFF'0000'0000, std::string("\0\0\0\0\xFF\xFF\xFF\xFF", 8)},
  };
  return fields;
}

void Put(TByteWriter& W, const TField& F) {
  switch (F.Width) {
    case 1: W.U8(static_cast<uint8_t>(F.Value)); break;
    case 2: W.U16(static_cast<uint16_t>(F.Value)); break;
    case 4: W.U32(static_cast<uint32_t>(F.Value)); break;
    default: W.U64(F.Value); break;
  }
}

uint64_t Get(TByteReader& R, int Width) {
  switch (Width) {
    case 1: return R.U8();
    case 2: return R.U16();
    case 4: return R.U32();
    default: return R.U64();
  }
}

TEST(ByteCursor, FieldsLieLittleEndianOneAfterAnother) {
  std::string written, expected;
  TByteWriter w(written);
  for (const TField& f : Fields()) {
    Put(w, f);
    expected += f.Bytes;
  }
  w.Bytes("name").Zeros(3);
  expected += std::string("name\0\0\0", 7);
  EXPECT_EQ(written, expected);

  TByteReader r(written);
  for (const TField& f : Fields()) EXPECT_EQ(Get(r, f.Width), f.Value) << "width " << f.Width;
  EXPECT_EQ(r.Bytes(4), "name");
  EXPECT_EQ(r.Remaining(), 3u);
  r.Skip(3);
  EXPECT_TRUE(r.Empty());
}

TEST(ByteCursor, WriterAppendsToWhatTheBufferHolds) {
  std::string out = "head";
  TByteWriter(out).U16(0x4B50);
  EXPECT_EQ(out, "headPK");
}

// Every read that asks for more than is left fails, leaves the reader where it was, and the
// bytes that are there stay readable. The bytes live in a vector of exactly their size, so a
// read beyond them would also show under the address sanitizer.
TEST(ByteCursor, ReadPastTheEndThrowsAndDoesNotMove) {
  for (const int width : {1, 2, 4, 8}) {
    for (int have = 0; have < width; ++have) {
      const std::vector<uint8_t> bytes(static_cast<size_t>(have), 0x7E);
      TByteReader r{std::span<const uint8_t>(bytes)};
      EXPECT_THROW(Get(r, width), EAbReadError) << width << "/" << have;
      ASSERT_EQ(r.Remaining(), static_cast<size_t>(have));
      EXPECT_THROW(r.Bytes(static_cast<size_t>(have) + 1), EAbReadError);
      EXPECT_THROW(r.Skip(static_cast<size_t>(have) + 1), EAbReadError);
      EXPECT_THROW(r.Sub(static_cast<size_t>(have) + 1), EAbReadError);
      ASSERT_EQ(r.Remaining(), static_cast<size_t>(have));
      for (int i = 0; i < have; ++i) EXPECT_EQ(r.U8(), 0x7E);
      EXPECT_TRUE(r.Empty());
    }
  }
}

TEST(ByteCursor, CountsThatWouldWrapAPointerAreRefused) {
  const std::string bytes = "abc";
  TByteReader r(bytes);
  r.U8();
  EXPECT_THROW(r.Bytes(std::numeric_limits<size_t>::max()), EAbReadError);
  EXPECT_THROW(r.Skip(std::numeric_limits<size_t>::max() - 1), EAbReadError);
  EXPECT_EQ(r.Bytes(2), "bc");

  TByteReader none;
  EXPECT_TRUE(none.Empty());
  EXPECT_THROW(none.U8(), EAbReadError);
  EXPECT_EQ(none.Bytes(0), "");
}

// A record's variable part read through Sub cannot reach the record after it, and the outer
// reader goes on right behind the part.
TEST(ByteCursor, SubReaderIsConfinedToItsPart) {
  std::string bytes;
  TByteWriter(bytes).U16(0x0001).U16(3).Bytes("xyz").U32(0x06054B50);
  TByteReader r(bytes);
  EXPECT_EQ(r.U16(), 0x0001);
  TByteReader part = r.Sub(r.U16());
  EXPECT_EQ(part.Remaining(), 3u);
  EXPECT_THROW(part.U32(), EAbReadError);
  EXPECT_EQ(part.U16(), 'x' | 'y' << 8);
  EXPECT_THROW(part.U16(), EAbReadError);
  EXPECT_EQ(part.U8(), 'z');
  EXPECT_EQ(r.U32(), 0x06054B50u);
  EXPECT_TRUE(r.Empty());
}

}  // namespace
}  // namespace zipkit
