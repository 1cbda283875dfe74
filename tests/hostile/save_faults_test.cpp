// Faults while an archive is saved: the old archive stops being readable part way, the disk
// fills up at any point of the new archive, the process is killed at any point. The archive
// file stays byte for byte as it was (killed after the new archive took its place, it is the
// complete new one, never a mixture); a failed save leaves no temporary file behind, and the
// same save succeeds once the cause is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compress/compress_item.h"
#include "host/exceptions.h"
#include "host/host.h"
#include "support/errors.h"
#include "tests/hostile/fault_stream.h"
#include "tests/hostile/isolated.h"
#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "tests/testing/unprivileged.h"
#include "unzip/extract.h"
#include "zip/zip_archive.h"

namespace zipkit {
namespace {

using testing::FixtureEntry;
using testing::Noise;
using testing::TestDir;
using testing::TFaultFileStream;
using testing::TFaultKind;
using testing::TFaultOp;
using testing::TFaultPlan;
using testing::ZipFixture;

constexpr uint16_t kReadWrite = fmOpenReadWrite | fmShareDenyWrite;

FixtureEntry Stored(const std::string& Name, const std::string& Data) {
  FixtureEntry e;
  e.name = Name;
  e.data = Data;
  return e;
}

// How the new entry is compressed: on the calling thread, or on workers, in pieces when the
// file is larger than one.
struct Compression {
  int32_t threads;
  size_t new_size;
};
const Compression kCompressions[] = {{1, 400000}, {3, 2600000}};

// An archive of a.txt, big.bin (noise, stored) and c.txt; the pending save drops a.txt and adds
// new.bin (noise, deflated by the compressor).
class PendingSave {
 public:
  explicit PendingSave(size_t BigSize = 400000, Compression How = kCompressions[0])
      : new_data(Noise(How.new_size / 2, 2) + std::string(How.new_size - How.new_size / 2, 'n')) {
    ZipFixture zip;
    zip.Add(Stored("a.txt", "alpha"));
    zip.Add(Stored("big.bin", Noise(BigSize, 1)));
    zip.Add(Stored("c.txt", "gamma"));
    const auto bytes = zip.Bytes();
    original.assign(bytes.begin(), bytes.end());
    dir.Write("o.zip", bytes);
    dir.Write("new.bin", std::vector<uint8_t>(new_data.begin(), new_data.end()));
    archive = std::make_unique<TAbZipArchive>(dir.Path("o.zip"), kReadWrite);
    archive->SetBaseDirectory(dir.Path());
    archive->InsertHook = CompressFileToItem;
    archive->CompressionThreads = How.threads;
    archive->LoadCatalog();
    archive->DeleteAt(0);
    archive->AddFiles("new.bin", host::faAnyFile);
  }

  // The old archive is read from now on through a file stream that fails as Plan says.
  void InjectIntoArchive(const TFaultPlan& Plan) {
    archive->Stream.reset();  // its lock would keep the second stream out
    archive->Stream = std::make_unique<TFaultFileStream>(dir.Path("o.zip"), kReadWrite, Plan);
  }

  // Files in the folder besides the archive and the file to add.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> extra;
    for (const auto& f : std::filesystem::directory_iterator(dir.Native())) {
      const std::string n = f.path().filename().string();
      if (n != "o.zip" && n != "new.bin") extra.push_back(n);
    }
    return extra;
  }

  // The archive file as the finished save makes it: every entry tests good, with the data
  // expected.
  static ::testing::AssertionResult IsTheNewArchive(const std::string& Path, const std::string& New,
                                                    const std::string& Big) {
    TAbZipArchive a(Path, fmOpenRead | fmShareDenyNone);
    a.ExtractToStreamHook = [](TAbZipArchive& A, TAbZipItem& I, TStream* S) {
      ExtractZipItemToStream(A, I, S);
    };
    a.LoadCatalog();
    const std::vector<std::pair<std::string, std::string>> want = {
        {"big.bin", Big}, {"c.txt", "gamma"}, {"new.bin", New}};
    if (a.ItemCount() != 3) return ::testing::AssertionFailure() << a.ItemCount() << " items";
    for (int32_t i = 0; i < 3; ++i) {
      if (a.ZipItem(i)->StoredName() != want[i].first)
        return ::testing::AssertionFailure()
               << "item " << i << " is " << a.ZipItem(i)->StoredName();
      TMemoryStream out;
      a.UnpackItemToStreamAt(i, &out);
      if (std::string(reinterpret_cast<const char*>(out.Memory()), out.Size()) != want[i].second)
        return ::testing::AssertionFailure() << want[i].first << " differs";
    }
    return ::testing::AssertionSuccess();
  }

  const std::string new_data;
  TestDir dir;
  std::string original;
  std::unique_ptr<TAbZipArchive> archive;
};

// Commits the pending save in a forked child, which ends with it (or with a signal); the parent
// gets the child's id (-1 when the fork failed) and watches the files.
pid_t CommitInChild(PendingSave& s) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      s.archive->Commit();
    } catch (...) {
    }
    _exit(0);
  }
  return child;
}

// The old archive's reads fail while its entries are copied: the save fails with the read
// error, the file is as it was, no temporary file stays, and with a sound stream the same save
// goes through.
TEST(SaveFaults, OldArchiveUnreadablePartWay) {
  const struct {
    const char* what;
    TFaultPlan plan;
  } faults[] = {
      {"a read raises", {.Op = TFaultOp::Read, .Kind = TFaultKind::Raise, .AtOffset = 200000}},
      {"a read yields nothing",
       {.Op = TFaultOp::Read, .Kind = TFaultKind::Nothing, .AtOffset = 200000}},
      {"the medium ends", {.Op = TFaultOp::Read, .AtOffset = 200000}},
      {"seeks refused", {.Op = TFaultOp::Seek, .AtOffset = 100}},
  };
  for (const Compression& how : kCompressions)
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(fault.what) + ", threads " + std::to_string(how.threads));
      PendingSave s(400000, how);
      s.InjectIntoArchive(fault.plan);
      EXPECT_THROW(s.archive->Commit(), Exception);
      EXPECT_EQ(s.dir.Read("o.zip"), s.original);
      EXPECT_EQ(s.Leftovers(), std::vector<std::string>{});
      EXPECT_TRUE(s.archive->Modified);

      s.archive->Stream.reset();
      s.archive->Stream = std::make_unique<TFileStream>(s.dir.Path("o.zip"), kReadWrite);
      s.archive->Commit();
      s.archive.reset();
      EXPECT_TRUE(PendingSave::IsTheNewArchive(s.dir.Path("o.zip"), s.new_data, Noise(400000, 1)));
      EXPECT_EQ(s.Leftovers(), std::vector<std::string>{});
    }
}

// The disk fills up (a file size limit in a child) at points all through the new archive: in
// the first entry copied, in the new entry, in the central directory, a byte before the end.
TEST(SaveFaults, DiskFullAtEveryStage) {
  for (const Compression& how : kCompressions) {
    int64_t final_size = 0;
    {
      PendingSave s(400000, how);
      s.archive->Commit();
      final_size = static_cast<int64_t>(std::filesystem::file_size(s.dir.Native("o.zip")));
    }
    for (const int64_t limit :
         {int64_t{1000}, int64_t{300000}, int64_t{600000}, final_size - 100, final_size - 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(final_size) +
                   ", threads " + std::to_string(how.threads));
      PendingSave s(400000, how);
      const auto outcome = testing::RunIsolated(
          [&] {
            try {
              s.archive->Commit();
              return 1;
            } catch (const Exception&) {
            }
            return s.dir.Read("o.zip") == s.original && s.Leftovers().empty() ? 0 : 2;
          },
          {.FileSize = limit});
      EXPECT_TRUE(outcome.Exited) << "signal " << outcome.Signal;
      EXPECT_EQ(outcome.Code, 0);
    }
  }
}

// A folder where no file can be created beside the archive (read-only, the archive itself
// writable): the save is refused with the folder named, the archive stays byte for byte as it
// was, nothing is left in the folder, and the pending changes stay for a later save.
TEST(SaveFaults, FolderWithoutRoomForASecondFileRefusesTheSave) {
  PendingSave s;
  EXPECT_TRUE(testing::RunUnprivileged(s.dir.Native(), [&] {
    ASSERT_EQ(chmod(s.dir.Native().c_str(), 0555), 0);
    try {
      s.archive->Commit();
      ADD_FAILURE() << "the save went through";
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find(s.dir.Path()), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.dir.Read("o.zip"), s.original);
    EXPECT_EQ(s.Leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(s.archive->Modified);
    EXPECT_EQ(s.archive->ItemCount(), 4);
  }));
  EXPECT_EQ(s.dir.Read("o.zip"), s.original);
}

// SIGINT or SIGTERM during a save, while the new archive grows beside the old one or while the
// volumes of a set are written, and a set refused part way: the process ends by the signal as
// it would have (so a shell shows the usual status), the archive is as it was, and no
// temporary file or volume is left.
TEST(SaveFaults, SignalOrFailurePartWayLeavesNothingBehind) {
  const struct {
    const char* what;
    int signal;  // 0: the set is refused instead
    bool spanned;
  } cases[] = {
      {"SIGTERM while entries are written", SIGTERM, false},
      {"SIGINT while entries are written", SIGINT, false},
      {"SIGTERM while volumes are written", SIGTERM, true},
      {"a volume refused", 0, true},
  };
  for (const Compression& how : kCompressions)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(how.threads));
      PendingSave s(400000, how);
      if (c.spanned) {
        s.archive->SetSpanningThreshold(100000);
        s.archive->OnRequestImage = [&](TObject*, int32_t Number, std::string& Name, bool& Abort) {
          Name = s.dir.Path("o.z0" + std::to_string(Number));
          if (Number < 3) return;
          if (c.signal != 0) raise(c.signal);
          Abort = true;
        };
      } else {
        s.archive->OnArchiveProgress = [&](TObject*, uint8_t Percent, bool&) {
          if (Percent >= 30) raise(c.signal);
        };
      }
      if (c.signal == 0) {
        EXPECT_THROW(s.archive->Commit(), EAbUserAbort);
      } else {
        const pid_t child = CommitInChild(s);
        ASSERT_NE(child, -1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, c.signal);
      }
      EXPECT_EQ(s.dir.Read("o.zip"), s.original);
      EXPECT_EQ(s.Leftovers(), std::vector<std::string>{});
    }
}

// The user aborts from the new entry's progress, part way through its data (with workers: while
// later pieces are still being compressed): the save ends with the abort, the archive is as it
// was, nothing is left behind, the workers stop, and the same save then goes through.
TEST(SaveFaults, AbortInTheNewEntryLeavesTheArchive) {
  for (const Compression& how : kCompressions) {
    SCOPED_TRACE("threads " + std::to_string(how.threads));
    PendingSave s(400000, how);
    std::vector<uint8_t> seen;
    s.archive->OnArchiveItemProgress = [&](TObject*, TAbArchiveItem*, uint8_t Percent,
                                           bool& Abort) {
      seen.push_back(Percent);
      Abort = Percent >= 40;
    };
    EXPECT_THROW(s.archive->Commit(), EAbUserAbort);
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.back(), 40);
    EXPECT_LT(seen.back(), 100);  // the abort came before the entry's end
    EXPECT_EQ(s.dir.Read("o.zip"), s.original);
    EXPECT_EQ(s.Leftovers(), std::vector<std::string>{});

    s.archive->OnArchiveItemProgress = nullptr;
    s.archive->Commit();
    s.archive.reset();
    EXPECT_TRUE(PendingSave::IsTheNewArchive(s.dir.Path("o.zip"), s.new_data, Noise(400000, 1)));
  }
}

// A save killed at points all through its work (as soon as it starts, while the temporary file
// grows, around the moment it takes the archive's place): the archive file is either the old
// one byte for byte or the complete new one.
TEST(SaveFaults, KilledAtAnyPoint) {
  int old_seen = 0;
  int new_seen = 0;
  for (const Compression& how : kCompressions)
    for (const int delay_us : {0, 2000, 10000, 30000, 60000, 100000, 200000, 400000}) {
      SCOPED_TRACE("killed after " + std::to_string(delay_us) + " us, threads " +
                   std::to_string(how.threads));
      PendingSave s(2000000, how);
      const pid_t child = CommitInChild(s);
      ASSERT_NE(child, -1);
      usleep(static_cast<useconds_t>(delay_us));
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      const std::string now = s.dir.Read("o.zip");
      if (now == s.original) {
        ++old_seen;
      } else {
        ++new_seen;
        EXPECT_TRUE(
            PendingSave::IsTheNewArchive(s.dir.Path("o.zip"), s.new_data, Noise(2000000, 1)));
      }
    }
  // Killed at once, the save cannot have replaced anything.
  EXPECT_GT(old_seen, 0);
  RecordProperty("old", old_seen);
  RecordProperty("new", new_seen);
}

}  // namespace
}  // namespace zipkit
