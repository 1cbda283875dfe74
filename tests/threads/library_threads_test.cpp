// The library's Reader and Writer on two threads at once, each with its own archives.
#include <gtest/gtest.h>
#include <zipkit/zipkit.h>

#include <string>
#include <thread>

#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"

namespace {

using zipkit::testing::TestDir;

// Prefix followed by N (appended, which keeps a false -Wrestrict report of GCC 12 away).
std::string Numbered(const char* Prefix, int N) {
  return std::string(Prefix).append(std::to_string(N));
}

std::string Native(const TestDir& Dir, const std::string& Rel) { return Dir.Native(Rel).string(); }

// Two threads, each with its own archive, written and read back at the same time.
TEST(LibraryThreads, TwoArchivesAtOnce) {
  TestDir dir;
  std::string problems[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      try {
        for (int round = 0; round < 3; ++round) {
          const std::string path = Native(dir, Numbered("t", 10 * t + round) + ".zip");
          const std::string data = zipkit::testing::Noise(20000, 31 * t + round);
          {
            zipkit::Writer out(path);
            out.add("data.bin", data);
            out.save();
          }
          zipkit::Reader zip(path);
          const std::vector<std::uint8_t> back = zip.read("data.bin");
          if (std::string(back.begin(), back.end()) != data) problems[t] = "data differs";
          zip.extract_all(Native(dir, Numbered("out", t)));
        }
      } catch (const std::exception& e) {
        problems[t] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(problems[0], "");
  EXPECT_EQ(problems[1], "");
}

}  // namespace
