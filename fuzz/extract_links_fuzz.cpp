// Extraction into a target folder that already holds files, folders and symbolic links, all
// chosen by the fuzzer together with the archive's entries (names, good or damaged data, Unix
// modes) and the answer to the overwrite question. Beside the target lies "outside": two files,
// the archive itself, and the names that links point to without their existing.
//
// Findings: anything below "outside" that changed (bytes, mode, time, a new or missing name), a
// name that appeared beside the two folders, a staged file left in the target, crashes and
// sanitizer reports. Links that the fuzzer points at folders stay inside the target: a folder link
// the user made is followed by design, so one to the outside would be no finding.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/exceptions.h"
#include "tests/hostile/tree_snapshot.h"
#include "tests/support/zip_builder.h"
#include "unzip/extract.h"
#include "zip/zip_archive.h"

namespace {

using namespace zipkit;
namespace fs = std::filesystem;

constexpr size_t kMaxPlaced = 12;
constexpr size_t kMaxEntries = 12;
constexpr size_t kMaxData = 64;

using zipkit::fuzz::Expect;

const fs::path& Root() { return zipkit::fuzz::ScratchFolder(); }

// Reads the input front to back; past its end every byte is 0.
class TInput {
 public:
  TInput(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Bytes(size_t N) {
    std::string out;
    while (out.size() < N && pos_ < size_) out += static_cast<char>(data_[pos_++]);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Path pieces that meet each other: the names of links and files in the target, the archive's
// name, and hostile ones the driver must clean.
const char* const kPieces[] = {"a",  "b",      "d",     "z",     "in.zip", "victim", "sub",
                               "..", ".",      "a\\b",  "C:",    "",       "x y",    "new"};

std::string Name(TInput& In) {
  const int parts = 1 + In.Byte() % 3;
  std::string name;
  for (int i = 0; i < parts; ++i) {
    if (i > 0) name += '/';
    name += kPieces[In.Byte() % std::size(kPieces)];
  }
  return name;
}

// Where a link points. Files outside, names outside that do not exist, folders and names inside
// the target (loops included); never a folder outside.
const char* const kLinkTexts[] = {
    "ROOT/outside/victim", "ROOT/outside/kept",  "ROOT/outside/in.zip", "ROOT/outside/missing",
    "ROOT/outside/no/dir", "ROOT/out/a",         "ROOT/out/sub",        ".",
    "a",                   "sub/b",              "victim",              "missing"};

std::string LinkText(TInput& In) {
  std::string text = kLinkTexts[In.Byte() % std::size(kLinkTexts)];
  if (text.rfind("ROOT/", 0) == 0) text = (Root() / text.substr(5)).string();
  return text;
}

void WriteFile(const fs::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// Puts the fuzzer's files, folders and links in the target. Failures (a name below a file, an
// existing name) leave the target as it is: whatever stands there is the starting point.
void Populate(TInput& In, const fs::path& Target) {
  const size_t count = In.Byte() % (kMaxPlaced + 1);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t kind = In.Byte() % 3;
    const std::string name = Name(In);
    const fs::path at = Target / name;
    std::error_code ec;
    // ".." could climb out through a link placed before; the entries' names keep it.
    bool climbs = false;
    for (const auto& part : fs::path(name)) climbs = climbs || part == "..";
    if (climbs) continue;
    fs::create_directories(at.parent_path(), ec);
    if (kind == 0) {
      if (!fs::exists(fs::symlink_status(at, ec))) WriteFile(at, "placed");
    } else if (kind == 1) {
      fs::create_directory(at, ec);
    } else {
      fs::create_symlink(LinkText(In), at, ec);
    }
  }
}

std::vector<uint8_t> Archive(TInput& In) {
  testing::ZipFixture zip;
  const size_t count = 1 + In.Byte() % kMaxEntries;
  for (size_t i = 0; i < count; ++i) {
    testing::FixtureEntry e;
    e.name = Name(In);
    const uint8_t flags = In.Byte();
    e.data = In.Bytes(In.Byte() % (kMaxData + 1));
    if (flags & 1) e.crc_delta = 1;       // fails its check
    if (flags & 2) e.packed_delta = 200;  // its data runs beyond what is there
    if (flags & 4) {
      e.made_by = 0x0314;                 // Unix, with a mode of the fuzzer's
      e.external_attributes = static_cast<uint32_t>(0100000 | (In.Byte() << 1 | 1)) << 16;
    }
    if (flags & 8) e.external_attributes |= 1;  // read-only
    zip.Add(e);
  }
  return zip.Bytes();
}

// Nothing besides the two folders, and no staged file left in the target.
void CheckLitter(const fs::path& Target) {
  for (const auto& entry : fs::directory_iterator(Root())) {
    const std::string name = entry.path().filename().string();
    Expect(name == "out" || name == "outside", "a name appeared beside the target");
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Target, ec), end; !ec && it != end; it.increment(ec))
    Expect(it->path().filename().string().rfind(".zipkit-", 0) != 0, "a staged file was left");
}

void Reset(const fs::path& Path) {
  std::error_code ec;
  // A read-only folder made by an entry would keep its names from being removed.
  for (fs::recursive_directory_iterator it(Path, ec), end; !ec && it != end; it.increment(ec))
    if (!fs::is_symlink(it->symlink_status(ec))) fs::permissions(it->path(), fs::perms::owner_all,
                                                               fs::perm_options::add, ec);
  fs::remove_all(Path, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096) return 0;
  TInput in(Data, Size);
  const fs::path outside = Root() / "outside";
  const fs::path target = Root() / "out";
  Reset(outside);
  Reset(target);
  fs::create_directory(outside);
  fs::create_directory(target);
  WriteFile(outside / "victim", "the victim's bytes");
  fs::permissions(outside / "victim", fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(outside / "kept", "kept");

  const uint8_t options = in.Byte();
  Populate(in, target);
  const std::vector<uint8_t> zip = Archive(in);
  WriteFile(outside / "in.zip", std::string(zip.begin(), zip.end()));
  const testing::TTreeSnapshot before = testing::SnapshotTree(outside);

  try {
    TAbZipArchive archive((outside / "in.zip").string(), fmOpenRead | fmShareDenyNone);
    archive.ExtractHook = [](TAbZipArchive& A, TAbZipItem& I, const std::string& N) {
      ExtractZipItemToFile(A, I, N);
    };
    // 0: no question (overwrite), 1: yes, 2: no.
    if (options % 3 != 0) {
      const bool answer = options % 3 == 1;
      archive.OnConfirmOverwrite = [answer](std::string&, bool& Confirm) { Confirm = answer; };
    }
    archive.LoadCatalog();
    // The target reached through a link of the user's, or directly.
    archive.SetBaseDirectory(target.string());
    archive.ExtractOptions = {eoCreateDirs};
    if (options & 4) archive.ExtractOptions.Include(eoRestorePath);
    archive.ExtractMatching("*.*");
  } catch (const std::bad_alloc&) {
    Expect(false, "out of memory");
  } catch (const Exception&) {
    // an archive that does not load, a base folder refused: nothing to check beyond the files
  }

  Expect(testing::SnapshotTree(outside) == before, "something outside the target changed");
  CheckLitter(target);
  return 0;
}
