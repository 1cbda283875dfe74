/*
 * Maps ZIP method numbers to decode routines through one constant table sorted by method, so
 * lookups bisect with lower_bound. The built-in rows call the helper's own routines; the bzip2,
 * LZMA, Zstandard and xz rows exist only when ZIPKIT_CODEC_LIBRARIES is set. A compile-time check
 * keeps the table strictly rising. FindDecoder returns null for a missing method, while DecoderFor
 * raises instead.
 */
#include "unzip/decoders.h"

#include <algorithm>
#include <array>

#include "support/errors.h"
#include "unzip/unzip_helper.h"
#include "zip/zip_methods.h"

#if ZIPKIT_CODEC_LIBRARIES
#include "unzip/codecs/codecs.h"
#endif

namespace zipkit {

namespace {

void Stored(TAbUnzipHelper& H) { H.CopyStored(); }
void Shrunk(TAbUnzipHelper& H) { H.Unshrink(); }
void Reduced(TAbUnzipHelper& H) { H.Unreduce(); }
void Imploded(TAbUnzipHelper& H) { H.Explode(); }
void Deflated(TAbUnzipHelper& H) { H.Inflate(); }
void Deflated64(TAbUnzipHelper& H) { H.Inflate64(); }

// Sorted by method number.
constexpr TAbDecoder kDecoders[] = {
    {0, Stored, false},
    {1, Shrunk, false},
    {2, Reduced, true},
    {3, Reduced, true},
    {4, Reduced, true},
    {5, Reduced, true},
    {6, Imploded, true},
    {kMethodDeflate, Deflated, false},
    {kMethodDeflate64, Deflated64, false},
#if ZIPKIT_CODEC_LIBRARIES
    {kMethodBzip2, DecodeBzip2, false},
    {kMethodLzma, DecodeLzma, false},
    {kMethodZstd, DecodeZstd, false},
    {kMethodXz, DecodeXz, false},
#endif
};

// Strictly rising also rules out duplicate method numbers.
constexpr bool SortedByMethod() {
  for (size_t i = 1; i < std::size(kDecoders); ++i)
    if (kDecoders[i - 1].Method >= kDecoders[i].Method) return false;
  return true;
}
static_assert(SortedByMethod(), "the decoder table is searched by bisection");

}  // namespace

const TAbDecoder* FindDecoder(uint16_t Method) {
  const auto* end = std::end(kDecoders);
  const auto* it = std::lower_bound(std::begin(kDecoders), end, Method,
                                    [](const TAbDecoder& D, uint16_t M) { return D.Method < M; });
  // lower_bound stops at the first row not below Method, so a missing method lands on a higher row
  // or the end, and the equality test turns that into nullptr.
  return it != end && it->Method == Method ? it : nullptr;
}

const TAbDecoder& DecoderFor(uint16_t Method) {
  if (const TAbDecoder* decoder = FindDecoder(Method)) return *decoder;
  const TZipMethodInfo* info = FindZipMethod(Method);
  // When FindZipMethod does not know the method, an empty name is passed.
  throw EAbZipUnsupportedMethod(Method, info ? info->Name : "");
}

}  // namespace zipkit
