// Test fixture: an archive built from fixture entries, written to a fresh folder and opened with
// the extraction driver's hooks, extracting into its folder "out"; failures are collected.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/errors.h"
#include "unzip/extract.h"
#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_archive.h"

namespace zipkit::testing {

struct Failure {
  std::string name;
  TAbErrorClass error_class;
  int32_t code;
};

// An archive built from entries, opened with the driver's hooks, extracting into dir\out.
class Opened {
 public:
  explicit Opened(const std::vector<FixtureEntry>& Entries,
                  TAbExtractOptions Options = {eoCreateDirs, eoRestorePath}) {
    ZipFixture zip;
    for (const auto& e : Entries) zip.Add(e);
    bytes = zip.Bytes();
    dir.Write("a.zip", bytes);
    std::filesystem::create_directory(dir.Native("out"));
    archive = std::make_unique<TAbZipArchive>(dir.Path("a.zip"), fmOpenRead | fmShareDenyNone);
    archive->ExtractHook = [](TAbZipArchive& A, TAbZipItem& I, const std::string& N) {
      ExtractZipItemToFile(A, I, N);
    };
    archive->ExtractToStreamHook = [](TAbZipArchive& A, TAbZipItem& I, TStream* S) {
      ExtractZipItemToStream(A, I, S);
    };
    archive->VerifyHook = [](TAbZipArchive& A, TAbZipItem& I) { VerifyZipItem(A, I); };
    archive->OnProcessItemFailure = [this](TObject*, TAbArchiveItem* Item, TAbProcessType,
                                           TAbErrorClass Class, int32_t Code) {
      failures.push_back({Item->StoredName(), Class, Code});
    };
    archive->LoadCatalog();
    archive->ExtractOptions = Options;
    archive->SetBaseDirectory(dir.Path("out"));
  }

  // Tests item Index; returns the error code of the failure, or -1 when it passed.
  int32_t Verify(int32_t Index) {
    try {
      archive->VerifyItemAt(Index);
      return -1;
    } catch (const EAbException& e) {
      return e.ErrorCode;
    }
  }

  TestDir dir;
  std::vector<uint8_t> bytes;
  std::unique_ptr<TAbZipArchive> archive;
  std::vector<Failure> failures;
};

}  // namespace zipkit::testing
