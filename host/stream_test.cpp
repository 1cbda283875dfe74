/*
 * Tests the streams by their visible results: memory streams that grow, seek and read short, and
 * file streams that are created, truncated, reopened and fail to open. Both kinds are also tested
 * with 64-bit positions. The file tests work in their own folders under the system temp directory
 * and remove them at the end.
 */
#include "host/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/exceptions.h"

namespace zipkit {
namespace {

TEST(MemoryStream, WriteSeekReadAndGrow) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("hello", 5), 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Seek(1, soFromBeginning), 1);
  char buf[8] = {};
  // Only four bytes follow position 1 of five, so the 8-byte read returns 4, and the zeroed buffer
  // ends the string.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  EXPECT_EQ(s.Seek(-2, soFromEnd), 3);
  // The seek lands at 3, so the 7 bytes overwrite "lo" and extend the stream from 5 to 10 bytes.
  EXPECT_EQ(s.Write("LOWORLD", 7), 7);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(std::memcmp(s.Memory(), "helLOWORLD", 10), 0);
  EXPECT_EQ(s.Seek(-1, soFromBeginning), -1);
  EXPECT_EQ(s.Position(), 10);  // a failed seek leaves the position
}

TEST(MemoryStream, ReadBufferRaisesOnShortRead) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(1);
  char buf[4];
  // Only 2 bytes follow position 1, so the exact read of 3 raises EReadError.
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
}

TEST(FileStream, CreateWriteReopenAndErrors) {
  const auto dir = std::filesystem::temp_directory_path() / "zipkit_stream_test";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "f.bin").string();
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    char buf[10] = {};
    // SetSize(4) truncated the file, so only 4 of the 10 written bytes come back.
    EXPECT_EQ(f.Read(buf, 10), 4);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(f.Write("x", 1), 0);  // read-only
  }
  try {
    TFileStream f((dir / "missing" / "x").string(), fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "missing" / "x").string());
  }
  // Creating a file also fails when its folder does not exist.
  EXPECT_THROW(TFileStream((dir / "missing" / "x").string(), fmCreate), EFCreateError);
  std::filesystem::remove_all(dir);
}

// Positions past 4 GiB on a sparse file: seeking, sizing, and the bytes written there.
TEST(FileStream, PositionsPastFourGiB) {
  const auto dir = std::filesystem::temp_directory_path() / "zipkit_stream_big_test";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "sparse.bin").string();
  // 4 GiB + 5 = 4294967301, a position no 32-bit offset can reach.
  constexpr int64_t kFar = (int64_t{1} << 32) + 5;
  {
    TFileStream f(name, fmCreate);
    f.SetSize(kFar);
    EXPECT_EQ(f.Size(), kFar);
    EXPECT_EQ(f.Seek(-1, soFromEnd), kFar - 1);
    f.WriteBuffer("Z", 1);
    EXPECT_EQ(f.Position(), kFar);
    // Moving back 2^32 from kFar lands at 5.
    EXPECT_EQ(f.Seek(-int64_t{1} << 32, soFromCurrent), 5);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(f.Size(), kFar);
    f.SetPosition(kFar - 2);
    char buf[4] = {};
    EXPECT_EQ(f.Read(buf, 4), 2);
    // The last two bytes are a zero from extending the file, followed by the written Z.
    EXPECT_EQ(std::string(buf, 2), std::string("\0Z", 2));
  }
  std::filesystem::remove_all(dir);
}

// A memory stream takes positions past 2 GiB without holding the bytes before them.
TEST(MemoryStream, SeeksPastTwoGiBWithoutGrowing) {
  TMemoryStream s;
  constexpr int64_t kFar = (int64_t{1} << 31) + 3;
  EXPECT_EQ(s.Seek(kFar, soFromBeginning), kFar);
  EXPECT_EQ(s.Size(), 0);
  char b;
  EXPECT_EQ(s.Read(&b, 1), 0);
  // INT64_MAX added to kFar passes the memory limit, so the seek fails and the position stays.
  EXPECT_EQ(s.Seek(INT64_MAX, soFromCurrent), -1);  // would overflow
  EXPECT_EQ(s.Position(), kFar);
}

}  // namespace
}  // namespace zipkit
