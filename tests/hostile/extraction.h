// An archive of fixture entries in a fresh folder, loaded with the extraction driver's hooks, and
// what its extraction reported: the fixture of the extraction fault tests.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/fault_stream.h"
#include "tests/hostile/raw_zip.h"
#include "unzip/extract.h"
#include "unzip/test_dir.h"
#include "unzip/testing/legacy_check.h"
#include "unzip/zip_fixture.h"
#include "zip/zip_archive.h"

namespace zipkit::testing {

// Text that the older methods can shrink, with matches reaching back through their windows.
inline std::string Text(size_t N) {
  std::string s;
  for (int i = 0; s.size() < N; ++i) s.append("line ").append(std::to_string(i % 977)).append(" of the text\n");
  s.resize(N);
  return s;
}

// An entry of Method (0 stored, 1 shrink, 2 reduce, 6 implode, 8 deflate) holding Data.
inline FixtureEntry Entry(const std::string& Name, const std::string& Data, uint16_t Method) {
  FixtureEntry e;
  e.name = Name;
  e.data = Data;
  e.method = Method;
  const testing::Bytes bytes(Data.begin(), Data.end());
  testing::Bytes packed;
  if (Method == 8) packed = testing::Deflate(bytes);
  else if (Method != 0) packed = testing::Encode(testing::Codec{Method}, bytes);
  e.packed.assign(packed.begin(), packed.end());
  return e;
}

struct Failure {
  std::string name;
  TAbErrorClass error_class;
  int32_t code;
};

// An archive of Entries in a fresh folder, loaded with the driver's hooks; extraction goes to
// the folder "out" beside it.
class Extraction {
 public:
  explicit Extraction(const std::vector<FixtureEntry>& Entries) : entries(Entries) {
    ZipFixture zip;
    for (const auto& e : Entries) zip.Add(e);
    dir.Write("a.zip", zip.Bytes());
    std::filesystem::create_directory(dir.Native("out"));
    archive = std::make_unique<TAbZipArchive>(dir.Path("a.zip"), fmOpenRead | fmShareDenyNone);
    archive->ExtractHook = [](TAbZipArchive& A, TAbZipItem& I, const std::string& N) {
      ExtractZipItemToFile(A, I, N);
    };
    archive->ExtractToStreamHook = [](TAbZipArchive& A, TAbZipItem& I, TStream* S) {
      ExtractZipItemToStream(A, I, S);
    };
    archive->OnProcessItemFailure = [this](TObject*, TAbArchiveItem* Item, TAbProcessType,
                                           TAbErrorClass Class, int32_t Code) {
      failures.push_back({Item->StoredName(), Class, Code});
    };
    archive->LoadCatalog();
    archive->SetBaseDirectory(dir.Path("out"));
  }

  // From now on the archive is read through a stream that fails as Plan says.
  TFaultStream& InjectIntoArchive(const TFaultPlan& Plan) {
    auto faulty = std::make_unique<TFaultStream>(std::move(archive->Stream), Plan);
    TFaultStream& ref = *faulty;
    archive->Stream = std::move(faulty);
    return ref;
  }

  std::set<std::string> Failed() const {
    std::set<std::string> names;
    for (const auto& f : failures) names.insert(f.name);
    return names;
  }

  // The entries that are not in Failed must be in "out" with their data; the failed ones must
  // have left nothing.
  void ExpectOutput() const {
    const std::set<std::string> failed = Failed();
    for (const auto& e : entries) {
      SCOPED_TRACE(e.name);
      if (failed.count(e.name)) {
        EXPECT_FALSE(dir.Exists("out/" + e.name)) << "a partial file was left";
      } else {
        EXPECT_EQ(dir.Read("out/" + e.name), e.data);
      }
    }
  }

  std::vector<FixtureEntry> entries;
  TestDir dir;
  std::unique_ptr<TAbZipArchive> archive;
  std::vector<Failure> failures;
};

}  // namespace zipkit::testing
