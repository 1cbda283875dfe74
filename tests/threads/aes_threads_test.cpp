// A large AES entry has its authentication code computed on a thread of its own while the
// calling thread decrypts and writes. Run under the tsan preset this also reports any data race
// between the two; the tampered case checks that the code computed there still decides.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_dir.h"
#include "tests/support/zip_builder.h"
#include "zipkit/zip_kit.h"

namespace zipkit {
namespace {

using testing::Noise;
using testing::TestDir;

TEST(AesThreads, LargeEntryAuthenticatedBesideItsDecryption) {
  TestDir dir;
  const std::string data = Noise(3 << 20, 21);
  std::filesystem::create_directories(dir.Native("in"));
  dir.Write("in/secret.bin", data);
  {
    TAbZipKit kit;
    kit.SetFileName(dir.Path("a.zip"));
    kit.SetBaseDirectory(dir.Path("in"));
    kit.SetPassword("pw");
    kit.SetEncryption(zeAes256);
    kit.SetCompressionMethodToUse(smStored);
    kit.AddFiles("*.*", 0);
    kit.Save();
    kit.CloseFile();
  }
  const std::string archive = dir.Read("a.zip");
  for (const bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "a byte of the data flipped" : "untouched");
    std::string bytes = archive;
    if (tampered) bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x08);
    dir.Write("b.zip", bytes);
    const std::string out = tampered ? "out-tampered" : "out";
    std::filesystem::create_directories(dir.Native(out));
    int failures = 0;
    TAbZipKit kit;
    kit.SetFileName(dir.Path("b.zip"));
    kit.SetBaseDirectory(dir.Path(out));
    kit.SetPassword("pw");
    kit.SetExtractionThreads(2);
    kit.OnProcessItemFailure = [&](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass,
                                   int32_t) { ++failures; };
    kit.ExtractMatching("*");
    kit.CloseFile();
    EXPECT_EQ(failures, tampered ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(dir.Native(out + "/secret.bin")), !tampered);
    if (!tampered) {
      EXPECT_TRUE(dir.Read(out + "/secret.bin") == data);
    }
  }
}

}  // namespace
}  // namespace zipkit
