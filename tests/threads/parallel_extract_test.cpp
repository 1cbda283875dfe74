// Extracting and testing with decoding workers: the files, the failures and the order of the
// events are those of the calling thread alone; every event comes on the calling thread; an
// existing file the user keeps stays as it was; entries the workers leave (encrypted, larger
// than a worker's budget) are decoded at their turn. Run under the tsan preset this also reports
// any data race between the workers and the extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "zipkit/error.h"
#include "zipkit/reader.h"
#include "zipkit/zip_kit.h"

namespace zipkit {
namespace {

using testing::Noise;
using testing::TestDir;

std::string Lines(size_t N, uint32_t Seed) {
  std::string s;
  for (uint32_t k = Seed; s.size() < N; ++k)
    s.append("line ").append(std::to_string(k % 977)).append("\n");
  s.resize(N);
  return s;
}

struct Source {
  std::string name;
  std::string data;
};

std::vector<Source> Sources() {
  std::vector<Source> files;
  for (int k = 0; k < 40; ++k)
    files.push_back({std::string("small/f").append(std::to_string(k)).append(".txt"),
                     Lines(100 + 997 * static_cast<size_t>(k), static_cast<uint32_t>(k))});
  files.push_back({"big/large.txt", Lines(3000000, 7)});
  files.push_back({"big/noise.bin", Noise(600000, 8)});
  files.push_back({"big/over_budget.txt", Lines(9 << 20, 9)});  // decoded at its turn
  files.push_back({"damaged.txt", Lines(200000, 10)});          // its data is spoilt below
  files.push_back({"empty.txt", ""});
  return files;
}

// Makes the archive (on one thread) and spoils a byte in the middle of damaged.txt's data.
void MakeArchive(const TestDir& Dir) {
  for (const Source& f : Sources()) {
    std::filesystem::create_directories(Dir.Native("in/" + f.name).parent_path());
    Dir.Write("in/" + f.name, f.data);
  }
  int64_t spoil_at = -1;
  {
    TAbZipKit kit;
    kit.SetFileName(Dir.Path("a.zip"));
    kit.SetBaseDirectory(Dir.Path("in"));
    kit.SetStoreOptions({soRecurse});
    kit.AddFiles("*.*", 0);
    kit.Save();
    for (int32_t i = 0; i < kit.OpenedArchive()->ItemCount(); ++i) {
      const TAbZipItem& item = *kit.OpenedArchive()->ZipItem(i);
      if (item.StoredName() == "damaged.txt")
        spoil_at = item.LocalHeaderOffset() + 30 + static_cast<int64_t>(item.StoredName().size()) +
                   item.PackedSize() / 2;
    }
    kit.CloseFile();
  }
  ASSERT_GT(spoil_at, 0);
  std::string bytes = Dir.Read("a.zip");
  bytes[static_cast<size_t>(spoil_at)] =
      static_cast<char>(bytes[static_cast<size_t>(spoil_at)] ^ 0x55);
  Dir.Write("a.zip", bytes);
}

// Changes the modification time in the local header of Name, so that testing the entry fails
// on the header while its data decodes as before.
void SpoilLocalHeader(const TestDir& Dir, const std::string& Name) {
  int64_t at = -1;
  {
    TAbZipKit kit;
    kit.SetFileName(Dir.Path("a.zip"));
    for (int32_t i = 0; i < kit.OpenedArchive()->ItemCount(); ++i) {
      const TAbZipItem& item = *kit.OpenedArchive()->ZipItem(i);
      if (item.StoredName() == Name) at = item.LocalHeaderOffset() + 10;  // the time's low byte
    }
    kit.CloseFile();
  }
  ASSERT_GT(at, 0);
  std::string bytes = Dir.Read("a.zip");
  bytes[static_cast<size_t>(at)] = static_cast<char>(bytes[static_cast<size_t>(at)] ^ 0x01);
  Dir.Write("a.zip", bytes);
}

// Every file and folder below Rel, files with their size, modification time and permissions:
// what an extraction leaves behind, staged files included.
std::vector<std::string> TreeOf(const TestDir& Dir, const std::string& Rel) {
  std::vector<std::string> tree;
  const std::filesystem::path root = Dir.Native(Rel);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string line = std::filesystem::relative(e.path(), root).string();
    if (!e.is_directory())
      line.append(" ")
          .append(std::to_string(e.file_size()))
          .append(" ")
          .append(std::to_string(e.last_write_time().time_since_epoch().count()))
          .append(" ")
          .append(std::to_string(static_cast<int>(e.status().permissions())));
    tree.push_back(line);
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

struct Outcome {
  std::vector<std::string> events;  // confirmations and failures, in order
  std::vector<std::thread::id> threads;
  int32_t progress_out_of_order = 0;
};

// Extracts everything (or, Testing, tests every entry) with Threads decoding workers.
Outcome ExtractAll(const TestDir& Dir, const std::string& Out, int32_t Threads, bool Testing) {
  Outcome run;
  TAbZipKit kit;
  kit.SetFileName(Dir.Path("a.zip"));
  kit.SetBaseDirectory(Dir.Path(Out));
  kit.SetExtractOptions({eoCreateDirs, eoRestorePath});
  kit.SetExtractionThreads(Threads);
  TAbZipArchive& archive = *kit.OpenedArchive();
  int32_t last_progress = -1;
  kit.OnConfirmProcessItem = [&](TObject*, TAbArchiveItem* Item, TAbProcessType, bool&) {
    run.events.push_back("confirm " + Item->StoredName());
    run.threads.push_back(std::this_thread::get_id());
  };
  kit.OnProcessItemFailure = [&](TObject*, TAbArchiveItem* Item, TAbProcessType, TAbErrorClass,
                                 int32_t Code) {
    run.events.push_back("failed " + Item->StoredName() + " " + std::to_string(Code));
    run.threads.push_back(std::this_thread::get_id());
  };
  kit.OnArchiveItemProgress = [&](TObject*, TAbArchiveItem* Item, uint8_t, bool&) {
    const int32_t index = archive.Items.IndexOf(Item);
    if (index < last_progress) ++run.progress_out_of_order;
    last_progress = index;
    run.threads.push_back(std::this_thread::get_id());
  };
  // An existing file that the user keeps.
  kit.OnConfirmOverwrite = [&](std::string& Name, bool& Confirm) {
    run.events.push_back("keep " + Name.substr(Name.find_last_of('\\') + 1));
    Confirm = false;
  };
  if (!Testing) {
    kit.ExtractMatching("*");
  } else {
    std::vector<int32_t> all;
    for (int32_t i = 0; i < archive.ItemCount(); ++i) all.push_back(i);
    archive.PlanExtraction(all, false);
    for (int32_t i = 0; i < archive.ItemCount(); ++i) {
      try {
        archive.VerifyItemAt(i);
        run.events.push_back("tested " + archive.ZipItem(i)->StoredName());
      } catch (const std::exception& e) {
        run.events.push_back("test failed " + archive.ZipItem(i)->StoredName() + ": " + e.what());
      }
    }
  }
  kit.CloseFile();
  return run;
}

TEST(ParallelExtract, SameFilesFailuresAndEventsAsOneThread) {
  TestDir dir;
  MakeArchive(dir);
  for (const int32_t threads : {1, 2, 3}) {
    const std::string out = "out" + std::to_string(threads);
    std::filesystem::create_directories(dir.Native(out + "/small"));
    dir.Write(out + "/small/f3.txt", {'o', 'l', 'd'});
    std::filesystem::last_write_time(dir.Native(out + "/small/f3.txt"),
                                     std::filesystem::file_time_type(std::chrono::hours(1)));
    // A folder where a file goes: the file written ahead cannot take its place either.
    std::filesystem::create_directories(dir.Native(out + "/small/f5.txt"));
  }
  const Outcome one = ExtractAll(dir, "out1", 1, false);
  ASSERT_FALSE(one.events.empty());
  EXPECT_NE(std::find(one.events.begin(), one.events.end(), "keep f3.txt"), one.events.end());
  for (const int32_t threads : {2, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const std::string out = "out" + std::to_string(threads);
    const Outcome many = ExtractAll(dir, out, threads, false);
    EXPECT_EQ(many.events, one.events);
    for (const std::thread::id id : many.threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(many.progress_out_of_order, 0);
    for (const Source& f : Sources()) {
      if (f.name == "damaged.txt") {
        EXPECT_FALSE(dir.Exists(out + "/" + f.name));  // a failed entry leaves no file
      } else if (f.name == "small/f3.txt") {
        EXPECT_EQ(dir.Read(out + "/" + f.name), "old");
      } else if (f.name == "small/f5.txt") {
        EXPECT_TRUE(std::filesystem::is_directory(dir.Native(out + "/" + f.name)));
      } else {
        EXPECT_TRUE(dir.Read(out + "/" + f.name) == f.data) << f.name;
      }
    }
    // The same dates and permissions, and nothing staged left behind.
    EXPECT_EQ(TreeOf(dir, out), TreeOf(dir, "out1"));
  }
}

// An abort at one entry's progress ends the extraction there whatever the threads: the entries
// before it are in place, none after it, and nothing that was written ahead stays behind.
TEST(ParallelExtract, AbortLeavesWhatOneThreadLeaves) {
  TestDir dir;
  MakeArchive(dir);
  std::vector<std::string> one;
  for (const int32_t threads : {1, 2, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const std::string out = "out" + std::to_string(threads);
    std::filesystem::create_directories(dir.Native(out));
    TAbZipKit kit;
    kit.SetFileName(dir.Path("a.zip"));
    kit.SetBaseDirectory(dir.Path(out));
    kit.SetExtractOptions({eoCreateDirs, eoRestorePath});
    kit.SetExtractionThreads(threads);
    kit.OnArchiveItemProgress = [](TObject*, TAbArchiveItem* Item, uint8_t, bool& Abort) {
      if (Item->StoredName() == "small/f20.txt") Abort = true;
    };
    try {
      kit.ExtractMatching("*");
    } catch (const std::exception&) {
    }
    // Looked at before the archive closes: the abort itself clears what was written ahead.
    const std::vector<std::string> tree = TreeOf(dir, out);
    kit.CloseFile();
    EXPECT_FALSE(dir.Exists(out + "/small/f20.txt"));
    EXPECT_LT(tree.size(), Sources().size());
    if (threads == 1) {
      one = tree;
      EXPECT_FALSE(one.empty());
    } else {
      EXPECT_EQ(tree, one);
    }
  }
}

// The workers compare each local header with the central record as the calling thread would.
TEST(ParallelExtract, TestingReportsWhatOneThreadReports) {
  TestDir dir;
  MakeArchive(dir);
  SpoilLocalHeader(dir, "small/f5.txt");
  const Outcome one = ExtractAll(dir, "", 1, true);
  const Outcome many = ExtractAll(dir, "", 3, true);
  EXPECT_EQ(many.events, one.events);
  for (const std::thread::id id : many.threads) EXPECT_EQ(id, std::this_thread::get_id());
  for (const char* failed : {"test failed damaged.txt", "test failed small/f5.txt"})
    EXPECT_EQ(std::count_if(one.events.begin(), one.events.end(),
                            [failed](const std::string& e) { return e.rfind(failed, 0) == 0; }),
              1)
        << failed;
}

// The library's read() takes planned entries from the workers: the same bytes into memory and
// into a stream, the damaged entry failing at its turn (its stream given what one thread gives
// it before the failure), the entries after it unharmed.
TEST(ParallelExtract, ReadTakesPlannedEntriesInOrder) {
  TestDir dir;
  MakeArchive(dir);
  const std::vector<Source> sources = Sources();
  std::vector<std::string> damaged_streams;
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Reader zip(dir.Path("a.zip"));
    zip.set_threads(threads);
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < zip.entries().size(); ++i) all.push_back(i);
    zip.plan(all, true);
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < zip.entries().size(); ++i) {
      const std::string name = zip.entries()[i].name;
      std::ostringstream out;
      try {
        if (i % 2 == 0 || name == "damaged.txt") {
          zip.read(i, out);
        } else {
          const std::vector<std::uint8_t> bytes = zip.read(i);
          out << std::string(bytes.begin(), bytes.end());
        }
      } catch (const Error&) {
        failed.push_back(name);
        damaged_streams.push_back(out.str());
        continue;
      }
      for (const Source& f : sources) {
        if (f.name == name) {
          EXPECT_TRUE(out.str() == f.data) << name;
        }
      }
    }
    EXPECT_EQ(failed, std::vector<std::string>{"damaged.txt"});
  }
  ASSERT_EQ(damaged_streams.size(), 2u);
  EXPECT_TRUE(damaged_streams[1] == damaged_streams[0])
      << damaged_streams[1].size() << " bytes against " << damaged_streams[0].size();
}

}  // namespace
}  // namespace zipkit
