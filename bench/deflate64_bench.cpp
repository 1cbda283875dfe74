// Deflate64 decoding beside deflate decoding of the same content, both by our inflater: each
// corpus file is compressed by 7-Zip once with -mm=Deflate and once with -mm=Deflate64 (the same
// compressor, so the streams differ mainly by what Deflate64 adds), and the raw streams are
// decoded straight into a buffer of the file's size. Speeds are MB/s of output; the table after
// the runs gives each file's Deflate64/deflate ratio and the ratio over all files by time.
//
// The corpus is read from $ZIPKIT_BENCH_DATA or from ../shared/bench-data/corpus beside the
// source tree; 7z must be on the path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/speed_reporter.h"
#include "unzip/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// One corpus file with its two packed streams, each the raw entry data taken out of a 7z archive,
// so a stream has no zip headers and decodes from its first byte.
struct TSample {
  std::string Name;
  Bytes Original;
  Bytes Deflated;
  Bytes Deflated64;
};

// Reads the whole file; a path that cannot be opened gives an empty vector, not an error.
Bytes ReadFile(const fs::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads Size bytes at At as a little-endian number, starting from the highest byte and shifting
// each one up: bytes 0x50 0x4B with Size 2 give 0x4B50. B.at throws std::out_of_range past the
// end.
uint32_t Le(const Bytes& B, size_t At, int Size) {
  uint32_t v = 0;
  for (int i = Size - 1; i >= 0; --i) v = (v << 8) | B.at(At + static_cast<size_t>(i));
  return v;
}

// The packed data of the first entry of a one-entry archive, from its local header.
Bytes FirstEntryData(const Bytes& Zip, uint16_t Method) {
  // Offsets follow the zip local file header: flags at 6, method at 8, compressed size at 18, and
  // name and extra lengths at 26 and 28. The data starts after the 30 fixed bytes plus those two
  // lengths.
  if (Zip.size() < 30 || Le(Zip, 0, 4) != 0x04034B50) throw std::runtime_error("no local header");
  // With flag bit 3 set, the real sizes follow the entry's data, so the size field read at offset
  // 18 could not be used to cut the entry out.
  if (Le(Zip, 6, 2) & 8) throw std::runtime_error("sizes in a data descriptor");
  if (Le(Zip, 8, 2) != Method) throw std::runtime_error("7z wrote another method");
  const size_t start = 30 + Le(Zip, 26, 2) + Le(Zip, 28, 2);
  const size_t size = Le(Zip, 18, 4);
  // A size that runs past the archive means the entry is cut off, so it is refused before the
  // iterators are formed.
  if (start + size > Zip.size()) throw std::runtime_error("entry cut off");
  return Bytes(Zip.begin() + static_cast<std::ptrdiff_t>(start),
               Zip.begin() + static_cast<std::ptrdiff_t>(start + size));
}

Bytes SevenZip(const fs::path& File, const fs::path& Work, const char* Method, uint16_t Number) {
  const fs::path zip = Work / (std::string(Method) + ".zip");
  // `7z a` adds to an archive that already exists, and the same path is reused for every file, so
  // a leftover archive is removed first to keep this entry the only one.
  fs::remove(zip);
  const std::string command = "7z a -tzip -mx=9 -mm=" + std::string(Method) + " '" + zip.string() +
                              "' '" + File.string() + "' > /dev/null";
  // Any nonzero exit throws, including when 7z is not on the path; main reports it and removes the
  // work directory.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("7z failed: " + command);
  // Number is the zip method the entry must carry: main passes 8 for Deflate and 9 for Deflate64.
  return FirstEntryData(ReadFile(zip), Number);
}

// kVariants counts the variants and sizes the per-variant arrays; kVariantNames is indexed by the
// same values.
enum TVariant { kDeflate, kDeflate64, kVariants };
const char* const kVariantNames[] = {"deflate", "deflate64"};

void Run(benchmark::State& State, const TSample* S, TVariant Which) {
  const Bytes& packed = Which == kDeflate ? S->Deflated : S->Deflated64;
  const zipkit::TInflateCodes& codes =
      Which == kDeflate ? zipkit::kDeflateCodes : zipkit::kDeflate64Codes;
  // One byte of room past the expected size, so the length check below can tell a longer result
  // from an exact one.
  Bytes out(S->Original.size() + 1);
  // Each call builds a fresh input and inflater over the same packed bytes, so every timed pass
  // decodes the whole stream from its start into the same buffer.
  auto once = [&] {
    zipkit::TPackedMemoryInput input(packed.data(), packed.size());
    zipkit::TAbInflater inflater(input, out.data(), out.size(), codes);
    inflater.Run();
    return inflater.OutputSize();
  };
  // One untimed pass checks the output against the original; a mismatch ends the process, so no
  // speed is reported for a wrong decode.
  const size_t n = once();
  if (n != S->Original.size() || !std::equal(S->Original.begin(), S->Original.end(), out.begin())) {
    std::fprintf(stderr, "%s decoded %s wrongly\n", kVariantNames[Which], S->Name.c_str());
    std::exit(1);
  }
  for (auto _ : State) {
    benchmark::DoNotOptimize(once());
    benchmark::ClobberMemory();
  }
  // The bytes counted are output bytes, so the reported rate is MB/s of decoded data.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                          static_cast<int64_t>(S->Original.size()));
}

std::string Name(const TSample& S, TVariant Which) {
  return "inflate/" + S.Name + "/" + kVariantNames[Which];
}

// Prints a per-file comparison after the console output, using Speed from TSpeedReporter to look
// up each benchmark's MB/s by name.
class TRatioReporter : public TSpeedReporter {
 public:
  // Holds a reference, so the samples vector must outlive the reporter, as it does in main.
  explicit TRatioReporter(const std::vector<std::unique_ptr<TSample>>& Samples)
      : samples_(Samples) {}

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-26s %10s %10s %10s %10s %8s\n", "file", "deflate", "deflate64", "packed",
                "packed64", "64/def");
    // seconds sums each file's size over its speed, so total/seconds is a speed weighted by time:
    // 10 MB at 100 MB/s plus 10 MB at 50 MB/s give 20/0.3 = 66.7, not 75.
    double seconds[kVariants] = {};
    // worst starts high so the first ratio replaces it; a ratio above 1 means Deflate64 decoded
    // faster.
    double total = 0, worst = 1e9;
    for (const auto& s : samples_) {
      double mbs[kVariants];
      // A file that lacks either speed, for example one left out by a filter, is skipped and adds
      // nothing to the totals.
      if (!Speed(Name(*s, kDeflate), mbs[kDeflate]) ||
          !Speed(Name(*s, kDeflate64), mbs[kDeflate64]))
        continue;
      const double size = static_cast<double>(s->Original.size());
      total += size;
      seconds[kDeflate] += size / mbs[kDeflate];
      seconds[kDeflate64] += size / mbs[kDeflate64];
      const double ratio = mbs[kDeflate64] / mbs[kDeflate];
      worst = std::min(worst, ratio);
      std::printf("%-26s %10.1f %10.1f %10zu %10zu %8.2f\n", s->Name.c_str(), mbs[kDeflate],
                  mbs[kDeflate64], s->Deflated.size(), s->Deflated64.size(), ratio);
    }
    // With no complete file there is no total row, which also keeps the divisions below from
    // dividing by zero.
    if (total > 0)
      std::printf("%-26s %10.1f %10.1f %10s %10s %8.2f\nlowest per file: %.2f\n", "all (by time)",
                  total / seconds[kDeflate], total / seconds[kDeflate64], "", "",
                  seconds[kDeflate] / seconds[kDeflate64], worst);
  }

 private:
  const std::vector<std::unique_ptr<TSample>>& samples_;
};

fs::path CorpusDir() {
  if (const char* env = std::getenv("ZIPKIT_BENCH_DATA")) return fs::path(env) / "corpus";
  // Without the variable, the path is built from ZIPKIT_SOURCE_DIR, a compile-time definition,
  // going one level above it.
  return fs::path(ZIPKIT_SOURCE_DIR) / ".." / "shared" / "bench-data" / "corpus";
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize runs first so that Google Benchmark flags are taken out of argv.
  benchmark::Initialize(&argc, argv);
  const fs::path corpus = CorpusDir();
  // The process id in the name keeps runs made at the same time from sharing a work directory.
  const fs::path work =
      fs::temp_directory_path() / ("zipkit-deflate64-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::vector<std::unique_ptr<TSample>> samples;
  // A failure from 7z, from reading an archive or from a missing corpus directory lands in the
  // catch, which removes the work directory before exiting.
  try {
    for (const char* set : {"canterbury", "large"}) {
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(corpus / set))
        if (e.is_regular_file()) files.push_back(e.path());
      // Sorting makes the order of samples and benchmarks the same on every run, since directory
      // order is unspecified.
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) {
        auto s = std::make_unique<TSample>();
        s->Name = std::string(set) + "/" + f.filename().string();
        s->Original = ReadFile(f);
        s->Deflated = SevenZip(f, work, "Deflate", 8);
        s->Deflated64 = SevenZip(f, work, "Deflate64", 9);
        samples.push_back(std::move(s));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fs::remove_all(work);
    return 1;
  }
  // The archives are only needed while the samples are built; the streams are now held in memory.
  fs::remove_all(work);
  if (samples.empty()) {
    std::fprintf(stderr, "no corpus files under %s\n", corpus.string().c_str());
    return 1;
  }
  // Each sample is held by a unique_ptr, so the pointer handed to each benchmark keeps its
  // address.
  for (const auto& s : samples)
    for (TVariant which : {kDeflate, kDeflate64})
      benchmark::RegisterBenchmark(Name(*s, which).c_str(), Run, s.get(), which)
          ->Unit(benchmark::kMicrosecond);
  TRatioReporter reporter(samples);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
