// The library-backed methods, fed data that the libraries' own encoders packed: round trips
// across many input blocks, and damaged entries (cut short, a flipped byte, a size that lies),
// each of which must fail its entry and leave no file.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdlib>
#include <string>

#include "tests/support/opened_zip.h"
#include "zip/zip_methods.h"

namespace zipkit {
namespace {

using testing::FixtureEntry;
using testing::Noise;
using testing::Opened;

std::string PackBzip2(const std::string& Data) {
  std::string out(Data.size() + Data.size() / 100 + 600, '\0');
  unsigned size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(Data.data()),
                               static_cast<unsigned>(Data.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(size);
  return out;
}

std::string PackXz(const std::string& Data) {
  std::string out(lzma_stream_buffer_bound(Data.size()), '\0');
  size_t size = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const uint8_t*>(Data.data()), Data.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &size,
                              out.size()) != LZMA_OK)
    throw std::runtime_error("xz");
  out.resize(size);
  return out;
}

// The ZIP form of LZMA: version, length of the properties, properties, raw data; with an end
// marker or ending at the unpacked size.
std::string PackLzma(const std::string& Data, bool EndMarker) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset");
  // Plain LZMA1 always ends with a marker; the extended form told the size writes none.
  options.ext_flags = 0;
  options.ext_size_low = static_cast<uint32_t>(Data.size());
  options.ext_size_high = 0;
  lzma_filter filters[2] = {{EndMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t props[5];
  lzma_filter plain = {LZMA_FILTER_LZMA1, &options};
  if (lzma_properties_encode(&plain, props) != LZMA_OK) throw std::runtime_error("props");
  std::string out(Data.size() + Data.size() / 2 + 1024, '\0');
  size_t size = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(Data.data()),
                             Data.size(), reinterpret_cast<uint8_t*>(out.data()), &size,
                             out.size()) != LZMA_OK)
    throw std::runtime_error("lzma");
  out.resize(size);
  return std::string("\x10\x02\x05\x00", 4) + std::string(reinterpret_cast<char*>(props), 5) + out;
}

std::string PackZstd(const std::string& Data) {
  std::string out(ZSTD_compressBound(Data.size()), '\0');
  const size_t size = ZSTD_compress(out.data(), out.size(), Data.data(), Data.size(), 3);
  if (ZSTD_isError(size)) throw std::runtime_error("zstd");
  out.resize(size);
  return out;
}

struct Method {
  const char* name;
  uint16_t method;
  uint16_t flags;
  std::string (*pack)(const std::string&);
};

const Method kMethods[] = {
    {"bzip2", kMethodBzip2, 0, PackBzip2},
    {"lzma, end marker", kMethodLzma, 2, [](const std::string& D) { return PackLzma(D, true); }},
    {"lzma, sized", kMethodLzma, 0, [](const std::string& D) { return PackLzma(D, false); }},
    {"xz", kMethodXz, 0, PackXz},
    {"zstd", kMethodZstd, 0, PackZstd},
};

// Text-like runs and noise, so that the packed data spans many 4 KiB input blocks and the
// output many 32 KiB buffers.
std::string Content() {
  std::string s;
  for (int i = 0; s.size() < 400000; ++i)
    s += i % 3 ? "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n"
               : Noise(300, static_cast<uint32_t>(i));
  return s;
}

FixtureEntry Entry(const Method& M, const std::string& Data) {
  FixtureEntry e;
  e.name = "data.bin";
  e.data = Data;
  e.packed = M.pack(Data);
  e.method = M.method;
  e.flags = M.flags;
  e.version_needed = ZipMethodVersion(M.method);
  return e;
}

TEST(LibraryCodecs, RoundTrip) {
  const std::string samples[] = {Content(), "x", ""};
  for (const Method& m : kMethods) {
    for (const std::string& data : samples) {
      SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(data.size()) + " bytes");
      Opened o({Entry(m, data)});
      o.archive->ExtractMatching("*.*");
      EXPECT_TRUE(o.failures.empty());
      EXPECT_TRUE(o.dir.Read("out/data.bin") == data);
    }
  }
}

TEST(LibraryCodecs, DamagedEntriesFailAndLeaveNoFile) {
  const std::string content = Content();
  struct Damage {
    const char* what;
    void (*apply)(FixtureEntry&);
  };
  const Damage damages[] = {
      {"cut to half", [](FixtureEntry& e) { e.packed.resize(e.packed.size() / 2); }},
      {"last byte missing", [](FixtureEntry& e) { e.packed.pop_back(); }},
      {"cut inside the header", [](FixtureEntry& e) { e.packed.resize(3); }},
      {"flipped byte", [](FixtureEntry& e) { e.packed[e.packed.size() / 3] ^= 0x55; }},
      {"size one more", [](FixtureEntry& e) { e.unpacked_delta = 1; }},
      {"size one less", [](FixtureEntry& e) { e.unpacked_delta = -1; }},
      {"size a tenth", [](FixtureEntry& e) { e.unpacked_delta = -360000; }},
  };
  for (const Method& m : kMethods) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(m.name) + ": " + d.what);
      FixtureEntry e = Entry(m, content);
      d.apply(e);
      Opened o({e});
      o.archive->ExtractMatching("*.*");
      ASSERT_EQ(o.failures.size(), 1u);
      // The library's verdict (91), or the CRC-32 for damage that still decodes.
      EXPECT_TRUE(o.failures[0].code == 91 || o.failures[0].code == 23) << o.failures[0].code;
      EXPECT_EQ(o.dir.Files(), (std::vector<std::string>{"a.zip"}));
    }
  }
}

// A size that lies low bounds what reaches the target, also on the failure's last flush.
TEST(LibraryCodecs, LyingSizeBoundsTheOutput) {
  const std::string content = Content();
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    FixtureEntry e = Entry(m, content);
    e.unpacked_delta = -static_cast<int32_t>(content.size()) + 1000;
    Opened o({e});
    TMemoryStream out;
    EXPECT_THROW(o.archive->UnpackItemToStreamAt(0, &out), EAbZipException);
    EXPECT_LE(out.Size(), 1000);
  }
}

}  // namespace
}  // namespace zipkit
