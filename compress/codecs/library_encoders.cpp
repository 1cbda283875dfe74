/*
 * Compresses a stream with the bzip2, xz, LZMA or zstd library and returns how many bytes went to
 * the output, so that the ZIP methods beyond deflate can be written. Each encoder sets up its
 * library state and passes Pump a step lambda. Pump reads the input in 64 KiB chunks, calls the
 * step and writes out whatever the step produced, until the step reports the end of the stream.
 * Every encoder frees its library state whether Pump returns or throws. FindLibraryEncoder picks
 * the encoder for a method number.
 */
#include "compress/codecs/library_encoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/errors.h"
#include "zip/zip_methods.h"

namespace zipkit {

namespace {

// This is both the read size and each output buffer's size; the steps set their output room to
// kChunk, so it must match the vectors Pump allocates.
constexpr int32_t kChunk = 65536;

// Runs a library's streaming step over the whole input: Step(in, in_size, out, out_size,
// finish) consumes and produces, advancing the counts it is given, and returns true when the
// stream is complete.
template <typename TStep>
int64_t Pump(TDeflateInput& In, TDeflateOutput& Out, TStep&& Step) {
  std::vector<uint8_t> in(kChunk), out(kChunk);
  size_t in_pos = 0, in_size = 0;
  bool finish = false;
  int64_t written = 0;
  for (;;) {
    // Input is refilled only once the chunk is used up. A read of zero or less sets finish, and
    // from then on the step is called with empty input until the library has drained everything it
    // still holds.
    if (in_pos == in_size && !finish) {
      const int32_t n = In.ReadInput(in.data(), kChunk);
      in_pos = 0;
      in_size = n > 0 ? static_cast<size_t>(n) : 0;
      finish = n <= 0;
    }
    size_t out_size = 0;
    // in_pos is passed as Taken, so each step advances it by the bytes its library consumed.
    const bool done = Step(in.data() + in_pos, in_size - in_pos, in_pos, out.data(), out_size,
                           finish);
    if (out_size != 0) {
      Out.WriteOutput(out.data(), static_cast<int32_t>(out_size));
      written += static_cast<int64_t>(out_size);
    }
    if (done) return written;
  }
}

int64_t EncodeBzip2(int Level, TDeflateInput& In, TDeflateOutput& Out) {
  bz_stream s;
  std::memset(&s, 0, sizeof s);
  // bzip2's block size (in 100k units) comes from Level clamped to 1..9; for example 0 becomes 1
  // and 12 becomes 9. Verbosity and work factor stay at the library defaults.
  if (BZ2_bzCompressInit(&s, Level < 1 ? 1 : Level > 9 ? 9 : Level, 0, 0) != BZ_OK)
    throw EAbZipUnsupported();
  try {
    const int64_t n = Pump(In, Out, [&](const uint8_t* I, size_t IN, size_t& Taken, uint8_t* O,
                                        size_t& Made, bool Finish) {
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(I));
      s.avail_in = static_cast<unsigned>(IN);
      s.next_out = reinterpret_cast<char*>(O);
      s.avail_out = kChunk;
      const int rc = BZ2_bzCompress(&s, Finish ? BZ_FINISH : BZ_RUN);
      // bzip2's error codes are negative; BZ_RUN_OK, BZ_FINISH_OK and BZ_STREAM_END are positive.
      if (rc < 0) throw EAbZipUnsupported();
      Taken += IN - s.avail_in;
      Made = kChunk - s.avail_out;
      return rc == BZ_STREAM_END;
    });
    BZ2_bzCompressEnd(&s);
    return n;
  } catch (...) {
    BZ2_bzCompressEnd(&s);
    throw;
  }
}

// Runs an initialised liblzma encoder to its end.
int64_t PumpLzma(lzma_stream& s, TDeflateInput& In, TDeflateOutput& Out) {
  try {
    const int64_t n = Pump(In, Out, [&](const uint8_t* I, size_t IN, size_t& Taken, uint8_t* O,
                                        size_t& Made, bool Finish) {
      s.next_in = I;
      s.avail_in = IN;
      s.next_out = O;
      s.avail_out = kChunk;
      const lzma_ret rc = lzma_code(&s, Finish ? LZMA_FINISH : LZMA_RUN);
      if (rc != LZMA_OK && rc != LZMA_STREAM_END) throw EAbZipUnsupported();
      Taken += IN - s.avail_in;
      Made = kChunk - s.avail_out;
      return rc == LZMA_STREAM_END;
    });
    lzma_end(&s);
    return n;
  } catch (...) {
    lzma_end(&s);
    throw;
  }
}

uint32_t LzmaPreset(int Level) {
  return static_cast<uint32_t>(Level < 1 ? 1 : Level > 9 ? 9 : Level);
}

int64_t EncodeXz(int Level, TDeflateInput& In, TDeflateOutput& Out) {
  lzma_stream s = LZMA_STREAM_INIT;
  // The xz stream carries a CRC64 check of the data.
  if (lzma_easy_encoder(&s, LzmaPreset(Level), LZMA_CHECK_CRC64) != LZMA_OK)
    throw EAbZipUnsupported();
  return PumpLzma(s, In, Out);
}

// The ZIP form of LZMA: a four-byte header (encoder version 5.4, properties length 5), the
// properties, then raw LZMA data closed by an end marker (the entry sets flag bit 1), since the
// size is not known to the encoder in advance.
int64_t EncodeLzma(int Level, TDeflateInput& In, TDeflateOutput& Out) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, LzmaPreset(Level))) throw EAbZipUnsupported();
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The bytes are the version pair, then the properties length 5 as a little-endian 16-bit value;
  // lzma_properties_encode fills the remaining five bytes, nine in all.
  uint8_t header[9] = {5, 4, 5, 0};
  if (lzma_properties_encode(&filters[0], header + 4) != LZMA_OK) throw EAbZipUnsupported();
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw EAbZipUnsupported();
  Out.WriteOutput(header, sizeof header);
  // The header counts toward the returned size, because it is written ahead of the compressed
  // data.
  return sizeof header + PumpLzma(s, In, Out);
}

int64_t EncodeZstd(int Level, TDeflateInput& In, TDeflateOutput& Out) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  if (!ctx) throw EAbZipUnsupported();
  // 1..9 onto zstd's 1..19.
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, Level <= 1 ? 1 : Level * 2 + 1);
  try {
    const int64_t n = Pump(In, Out, [&](const uint8_t* I, size_t IN, size_t& Taken, uint8_t* O,
                                        size_t& Made, bool Finish) {
      ZSTD_inBuffer in{I, IN, 0};
      ZSTD_outBuffer out{O, kChunk, 0};
      const size_t rc = ZSTD_compressStream2(ctx, &out, &in, Finish ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(rc)) throw EAbZipUnsupported();
      Taken += in.pos;
      Made = out.pos;
      // With ZSTD_e_end, rc 0 means the frame is fully flushed; a nonzero rc means output remains,
      // so the loop goes on after the input has ended.
      return Finish && rc == 0;
    });
    ZSTD_freeCCtx(ctx);
    return n;
  } catch (...) {
    ZSTD_freeCCtx(ctx);
    throw;
  }
}

}  // namespace

TLibraryEncoder FindLibraryEncoder(uint16_t Method) {
  switch (Method) {
    case kMethodBzip2: return EncodeBzip2;
    case kMethodLzma: return EncodeLzma;
    case kMethodZstd: return EncodeZstd;
    case kMethodXz: return EncodeXz;
    // Other method numbers give no encoder.
    default: return nullptr;
  }
}

}  // namespace zipkit
