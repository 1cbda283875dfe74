// The library-backed decoders (bzip2, LZMA, Zstandard, XZ) behind the decompressor, on hostile
// packed data. Input: one byte choosing the method (and, for LZMA, the end-marker flag), two
// bytes of declared unpacked size (little-endian, up to 64 KiB), then the packed bytes.
//
// Findings: crashes, sanitizer reports, hangs, an exception that is not the engine's, and more
// output than the declared size or a success with less: a library error must become the
// entry's failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "host/stream.h"
#include "support/errors.h"
#include "unzip/unzip_helper.h"
#include "zip/zip_methods.h"
#include "zip/zip_records.h"

namespace {

using namespace zipkit;

constexpr uint16_t kMethods[] = {kMethodBzip2, kMethodLzma, kMethodZstd, kMethodXz};

using zipkit::fuzz::Expect;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const uint16_t method = kMethods[Data[0] % 4];
  const int32_t expected = Data[1] | (Data[2] << 8);
  std::unique_ptr<TStream> packed = std::make_unique<TMemoryStream>();
  packed->WriteBuffer(Data + 3, static_cast<int32_t>(Size - 3));
  packed->SetPosition(0);
  TMemoryStream target;
  TAbUnzipHelper helper(
      packed, target,
      {.PackedSize = static_cast<int64_t>(Size - 3),
       .UnpackedSize = expected,
       .Method = method,
       .Flags = static_cast<uint16_t>((Data[0] & 0x10) ? kFlagLzmaEndMarker : 0)});
  try {
    helper.Decompress();
    Expect(target.Size() == expected, "success with another size than declared");
  } catch (const EAbException&) {
  }
  Expect(target.Size() <= expected, "more output than declared");
  return 0;
}
