// The opened archive of the extraction fault tests, with what the tests ask of its output.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/fault_stream.h"
#include "tests/hostile/raw_zip.h"
#include "tests/support/legacy_check.h"
#include "tests/support/opened_zip.h"
#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "unzip/extract.h"
#include "zip/zip_archive.h"

namespace zipkit::testing {

// Text that the older methods can shrink, with matches reaching back through their windows.
inline std::string Text(size_t N) {
  std::string s;
  for (int i = 0; s.size() < N; ++i)
    s.append("line ").append(std::to_string(i % 977)).append(" of the text\n");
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

// An archive of Entries in a fresh folder, loaded with the driver's hooks and no extraction
// options; extraction goes to the folder "out" beside it.
class Extraction : public Opened {
 public:
  explicit Extraction(const std::vector<FixtureEntry>& Entries)
      : Opened(Entries, TAbExtractOptions{}), entries(Entries) {}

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
  // have left nothing, staged files included.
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
    ExpectNoStagedFiles();
  }

  // Every entry's staged file is gone, whether it was put in place or failed.
  void ExpectNoStagedFiles() const {
    for (const std::string& f : dir.Files())
      EXPECT_EQ(f.find(".zipkit-"), std::string::npos) << "a staged file was left: " << f;
  }

  std::vector<FixtureEntry> entries;
};

}  // namespace zipkit::testing
