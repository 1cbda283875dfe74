// Saving with compressing workers: the archive reads back to the files, entries of files smaller
// than a piece are the very bytes the calling thread alone makes, a large file is one stream of
// pieces, and the archive's events come on the calling thread in archive order. Run under the
// tsan preset this also reports any data race between the workers and the saver.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compress/compress_item.h"
#include "support/worker_pool.h"
#include "unzip/extract.h"
#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_archive.h"

namespace zipkit {
namespace {

using testing::Noise;
using testing::TestDir;

std::string Words(size_t N, uint32_t Seed) {
  static const char* const kWords[] = {"piece ",  "worker ", "history ", "stream ",
                                       "entry\n", "thread ", "order ",   "bytes "};
  std::string s;
  for (uint32_t k = Seed; s.size() < N; k = k * 1103515245u + 12345u)
    s.append(kWords[(k >> 16) % 8]);
  s.resize(N);
  return s;
}

struct FileCase {
  const char* name;
  std::string data;
};

std::vector<FileCase> Files() {
  return {
      {"small.txt", Words(5000, 1)},
      {"empty.txt", ""},
      {"large.txt", Words(3300000, 2) + Noise(200000, 3)},  // four pieces
      {"noise.bin", Noise(1500000, 4)},                     // stored: deflate does not pay
      {"exact.txt", Words(1 << 20, 5)},                     // one piece to the byte
      {"mid.txt", Words(700000, 6)},
  };
}

struct Saved {
  std::vector<std::string> raw;  // the packed bytes of each entry, in order
  std::vector<std::thread::id> event_threads;
  std::vector<int32_t> event_items;  // the item of each progress event
};

std::string ArchiveName(int32_t Threads) {
  return std::string("t").append(std::to_string(Threads)).append(".zip");
}

Saved SaveWith(const TestDir& Dir, int32_t Threads) {
  const std::string name = Dir.Path(ArchiveName(Threads));
  Saved saved;
  {
    TAbZipArchive a(name, fmCreate);
    a.SetBaseDirectory(Dir.Path("in"));
    a.InsertHook = CompressFileToItem;
    a.CompressionThreads = Threads;
    a.OnArchiveItemProgress = [&](TObject*, TAbArchiveItem* Item, uint8_t, bool&) {
      saved.event_threads.push_back(std::this_thread::get_id());
      saved.event_items.push_back(a.Items.IndexOf(Item));
    };
    for (const FileCase& f : Files()) a.AddFiles(f.name, 0);
    a.Commit();
  }
  TAbZipArchive a(name, fmOpenRead | fmShareDenyNone);
  a.ExtractToStreamHook = [](TAbZipArchive& A, TAbZipItem& I, TStream* S) {
    ExtractZipItemToStream(A, I, S);
  };
  a.LoadCatalog();
  const std::vector<FileCase> files = Files();
  EXPECT_EQ(a.ItemCount(), static_cast<int32_t>(files.size()));
  const std::string bytes = Dir.Read(ArchiveName(Threads));
  for (int32_t i = 0; i < a.ItemCount() && i < static_cast<int32_t>(files.size()); ++i) {
    const TAbZipItem& item = *a.ZipItem(i);
    EXPECT_EQ(item.StoredName(), files[static_cast<size_t>(i)].name);
    TMemoryStream out;
    a.UnpackItemToStreamAt(i, &out);  // the CRC-32 is checked on the way
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(out.Memory()),
                            static_cast<size_t>(out.Size())) == files[static_cast<size_t>(i)].data)
        << item.StoredName() << " with " << Threads << " threads";
    const size_t header = static_cast<size_t>(item.LocalHeaderOffset());
    const size_t name_and_extra =
        static_cast<uint8_t>(bytes[header + 26]) + 256u * static_cast<uint8_t>(bytes[header + 27]) +
        static_cast<uint8_t>(bytes[header + 28]) + 256u * static_cast<uint8_t>(bytes[header + 29]);
    const size_t data_at = header + 30 + name_and_extra;
    saved.raw.push_back(bytes.substr(data_at, static_cast<size_t>(item.PackedSize())));
  }
  return saved;
}

TEST(ParallelSave, ReadsBackAndKeepsSmallEntriesAsOneThreadMakesThem) {
  TestDir dir;
  std::filesystem::create_directories(dir.Native("in"));
  for (const FileCase& f : Files())
    dir.Write(std::string("in/").append(f.name), f.data);
  const Saved one = SaveWith(dir, 1);
  for (const int32_t threads : {2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Saved many = SaveWith(dir, threads);
    ASSERT_EQ(many.raw.size(), one.raw.size());
    const std::vector<FileCase> files = Files();
    for (size_t i = 0; i < files.size(); ++i) {
      // A file that fits one piece is compressed exactly as the calling thread alone does.
      if (files[i].data.size() <= (1u << 20)) {
        EXPECT_TRUE(many.raw[i] == one.raw[i]) << files[i].name;
      } else {
        // Pieces cost a few bytes each and lose matches across their ends, no more.
        EXPECT_LT(many.raw[i].size(), one.raw[i].size() + one.raw[i].size() / 50 + 64)
            << files[i].name;
      }
    }
    // Events on the calling thread, entry after entry.
    ASSERT_FALSE(many.event_threads.empty());
    for (const std::thread::id id : many.event_threads) EXPECT_EQ(id, std::this_thread::get_id());
    for (size_t k = 1; k < many.event_items.size(); ++k)
      EXPECT_LE(many.event_items[k - 1], many.event_items[k]);
  }
}

// Jobs posted run on the workers, each told its worker; the pool stops with jobs still queued.
TEST(WorkerPool, RunsJobsOnItsWorkersAndStopsWithJobsQueued) {
  std::atomic<int> ran{0};
  std::atomic<int> bad_worker{0};
  {
    TWorkerPool pool(3);
    for (int k = 0; k < 200; ++k)
      pool.Post([&](int32_t Worker) {
        if (Worker < 0 || Worker >= 3) ++bad_worker;
        ++ran;
      });
    while (ran < 200) std::this_thread::yield();
  }
  EXPECT_EQ(ran, 200);
  EXPECT_EQ(bad_worker, 0);
  std::atomic<int> started{0};
  {
    TWorkerPool pool(2);
    for (int k = 0; k < 1000; ++k)
      pool.Post([&](int32_t) {
        ++started;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
  }  // leaves without running the queue to its end
  EXPECT_LT(started, 1000);
}

}  // namespace
}  // namespace zipkit
