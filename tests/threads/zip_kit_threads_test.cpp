// Two archives used at once on two threads, each with its own base folder and relative names,
// while the process's current folder must stay where the host program put it. Run under the
// tsan preset this also reports any data race between the two.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "tests/support/test_dir.h"
#include "zipkit/zip_kit.h"

namespace zipkit {
namespace {

using testing::TestDir;

constexpr int kRounds = 4;
constexpr int kFiles = 6;

std::string Content(int Worker, int File) {
  return std::string(2000 + 97 * File, static_cast<char>('a' + Worker)) + std::to_string(File);
}

std::string Problem(const std::string& Tag, const std::string& What) {
  std::string text = Tag;
  return text.append(": ").append(What);
}

// Adds the worker's files by relative mask from its own base folder, saves, then extracts them
// into a second folder and reads them back. Returns what went wrong, or "".
std::string RunWorker(const TestDir& Dir, int Worker) {
  const std::string tag = std::string("w").append(std::to_string(Worker));
  std::filesystem::create_directories(Dir.Native(tag + "/in/sub"));
  std::filesystem::create_directories(Dir.Native(tag + "/out"));
  for (int f = 0; f < kFiles; ++f)
    std::ofstream(Dir.Native(tag + "/in/sub/f" + std::to_string(f) + ".txt"), std::ios::binary)
        << Content(Worker, f);
  for (int round = 0; round < kRounds; ++round) {
    const std::string archive = Dir.Path(tag + "/a" + std::to_string(round) + ".zip");
    {
      TAbZipKit kit;
      kit.SetFileName(archive);
      kit.SetBaseDirectory(Dir.Path(tag + "/in"));
      kit.SetStoreOptions({soRecurse});
      kit.AddFiles("sub\\*.txt", 0);
      kit.Save();
      if (kit.OpenedArchive()->ItemCount() != kFiles)
        return Problem(tag, std::to_string(kit.OpenedArchive()->ItemCount()) + " entries added");
      kit.CloseFile();
    }
    TAbZipKit kit;
    kit.SetFileName(archive);
    kit.SetBaseDirectory(Dir.Path(tag + "/out"));
    kit.SetExtractOptions({eoCreateDirs, eoRestorePath});
    std::string failure;
    kit.OnProcessItemFailure = [&](TObject*, TAbArchiveItem* Item, TAbProcessType,
                                   TAbErrorClass, int32_t Code) {
      failure = Item->StoredName();
      failure.append(" failed with code ").append(std::to_string(Code));
    };
    kit.ExtractMatching("*.*");
    kit.CloseFile();
    if (!failure.empty()) return Problem(tag, failure);
    for (int f = 0; f < kFiles; ++f) {
      const std::string rel = tag + "/out/sub/f" + std::to_string(f) + ".txt";
      if (Dir.Read(rel) != Content(Worker, f)) return Problem(tag, rel + " differs");
    }
    std::filesystem::remove_all(Dir.Native(tag + "/out/sub"));
  }
  return "";
}

TEST(Concurrency, TwoArchivesOnTwoThreadsKeepTheCurrentFolder) {
  TestDir dir;
  const std::string cwd = host::GetCurrentDir();
  std::atomic<bool> done{false};
  std::atomic<int> moved{0};
  std::string results[2];
  std::thread workers[2];
  for (int w = 0; w < 2; ++w)
    workers[w] = std::thread([&, w] { results[w] = RunWorker(dir, w); });
  // A host program meanwhile keeps its own relative paths: the current folder must not move.
  std::thread watcher([&] {
    while (!done.load())
      if (host::GetCurrentDir() != cwd) moved.fetch_add(1);
  });
  for (std::thread& t : workers) t.join();
  done.store(true);
  watcher.join();
  EXPECT_EQ(results[0], "");
  EXPECT_EQ(results[1], "");
  EXPECT_EQ(moved.load(), 0);
  EXPECT_EQ(host::GetCurrentDir(), cwd);
}

}  // namespace
}  // namespace zipkit
