// Our deflate encoder beside zlib and libdeflate on the benchmark corpus, at levels 1, 3, 5 and 9.
// Every file's output is inflated back (zlib, raw) before it is timed. After the Google Benchmark
// rows, a summary puts compressed size and MB/s of the three side by side (best CPU time of the
// repetitions) with our ratios to zlib.
//
// The corpus is ../shared/bench-data/corpus beside the source tree, or $ZIPKIT_CORPUS.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "compress/deflate.h"

namespace {

namespace fs = std::filesystem;

// name is the bare file name, without the set it came from; data is the whole file.
struct TCorpusFile {
  std::string name;
  std::vector<uint8_t> data;
};

enum class TCodec { kOurs, kZlib, kLibdeflate };
constexpr const char* kCodecNames[] = {"ours", "zlib", "libdeflate"};
// All three codecs run at each of these levels, and the summary groups its rows by level.
constexpr int kLevels[] = {1, 3, 5, 9};

// Reads every regular file of the canterbury and large sets into memory, sorted by path within
// each set so the order is the same on every run. A missing set directory makes directory_iterator
// throw.
std::vector<TCorpusFile> LoadCorpus() {
  const char* env = std::getenv("ZIPKIT_CORPUS");
  const fs::path root =
      env ? fs::path(env) : fs::path(ZIPKIT_SOURCE_DIR) / ".." / "shared" / "bench-data" / "corpus";
  std::vector<TCorpusFile> files;
  for (const char* set : {"canterbury", "large"}) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(root / set))
      if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      files.push_back({path.filename().string(), {std::istreambuf_iterator<char>(in), {}}});
    }
  }
  return files;
}

// Collects our output in a buffer sized once, like the peers' output buffers.
class TBufferOutput : public zipkit::TDeflateOutput {
 public:
  explicit TBufferOutput(std::vector<uint8_t>& buffer) : buffer_(buffer) {}
  // Grows the buffer only when a write would pass its end; TCompressor::Run sizes it beforehand,
  // so normally no resize happens while timing.
  void WriteOutput(const uint8_t* Buffer, int32_t Count) override {
    if (fill_ + static_cast<size_t>(Count) > buffer_.size()) buffer_.resize(fill_ + Count);
    std::memcpy(buffer_.data() + fill_, Buffer, static_cast<size_t>(Count));
    fill_ += static_cast<size_t>(Count);
  }
  size_t size() const { return fill_; }

 private:
  std::vector<uint8_t>& buffer_;
  // fill_ starts at zero in each object, and Run makes a new object on each call, so every run
  // writes from the buffer's start.
  size_t fill_ = 0;
};

class TBufferInput : public zipkit::TDeflateInput {
 public:
  explicit TBufferInput(const std::vector<uint8_t>& data) : data_(data) {}
  // Hands out up to Count bytes from pos_, then 0 once the data is used up, which is how the end
  // of input is shown.
  int32_t ReadInput(uint8_t* Buffer, int32_t Count) override {
    const size_t n = std::min(data_.size() - pos_, static_cast<size_t>(Count));
    std::memcpy(Buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

// One codec at one level, set up once and run many times.
class TCompressor {
 public:
  // ours_ is built for every codec, but the zlib stream and the libdeflate compressor only for
  // their own codec, so the destructor releases only what was made.
  TCompressor(TCodec codec, int level) : codec_(codec), level_(level), ours_(level) {
    // Window bits of -15 make zlib write a raw deflate stream with a 32 KB window and no zlib
    // header, the same form the other two produce; memory level 8 is zlib's default.
    if (codec_ == TCodec::kZlib) deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (codec_ == TCodec::kLibdeflate) ld_ = libdeflate_alloc_compressor(level);
  }
  ~TCompressor() {
    if (codec_ == TCodec::kZlib) deflateEnd(&z_);
    if (ld_ != nullptr) libdeflate_free_compressor(ld_);
  }

  // Compresses into out (grown as needed); returns the compressed size.
  size_t Run(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    // The buffer is made at least input + input/8 + 1024 bytes long (an input of 1,000,000 gives
    // 1,126,024) and never shrinks, so later runs reuse it.
    out.resize(std::max(out.size(), in.size() + in.size() / 8 + 1024));
    switch (codec_) {
      case TCodec::kOurs: {
        TBufferInput input(in);
        TBufferOutput output(out);
        ours_.Run(input, output);
        return output.size();
      }
      case TCodec::kZlib: {
        // deflateReset keeps zlib's allocated state and zeroes total_out, so total_out below
        // counts this run only.
        deflateReset(&z_);
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        // A stream that did not finish, such as one that ran out of output space, returns 0, which
        // BM_Deflate treats as a failure.
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return 0;
        return z_.total_out;
      }
      case TCodec::kLibdeflate:
        // libdeflate returns 0 when the result does not fit, which is also read as a failure.
        return libdeflate_deflate_compress(ld_, in.data(), in.size(), out.data(), out.size());
    }
    return 0;
  }

 private:
  TCodec codec_;
  int level_;
  zipkit::TDeflater ours_;
  z_stream z_{};
  libdeflate_compressor* ld_ = nullptr;
};

// packed_size is passed separately because packed can be longer than the stream written into it.
bool InflatesBack(const std::vector<uint8_t>& packed, size_t packed_size,
                  const std::vector<uint8_t>& original) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  // One byte past the original lets an over-long result show in total_out and fail the size check.
  std::vector<uint8_t> out(original.size() + 1);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed_size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // avail_in == 0 requires the whole stream to be consumed, so bytes left after the end of the
  // stream fail the check.
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == original.size() &&
                  std::equal(original.begin(), original.end(), out.begin());
  inflateEnd(&z);
  return ok;
}

// The compressor is set up outside the timed loop, so only Run is timed.
void BM_Deflate(benchmark::State& state, const TCorpusFile* file, TCodec codec, int level) {
  TCompressor compressor(codec, level);
  std::vector<uint8_t> out;
  // One untimed pass whose output must inflate back to the input before any timing.
  size_t size = compressor.Run(file->data, out);
  if (size == 0 || !InflatesBack(out, size, file->data)) {
    state.SkipWithError("output does not inflate back to the input");
    return;
  }
  for (auto _ : state) {
    // size keeps the last run's result, which is reported below as the size counter.
    size = compressor.Run(file->data, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The bytes counted are input bytes, so the rate is MB/s of uncompressed data.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->data.size()));
  state.counters["size"] = static_cast<double>(size);
}

// Keeps the best CPU time of each benchmark's repetitions and its compressed size.
class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  struct TResult {
    double seconds = 0;
    double size = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows (mean, median and the like), failed runs and runs with no iterations are
      // skipped. A failed run also has no size counter, for which counters.at would throw.
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      // CPU time per iteration, that is, for one compression of the whole file.
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      TResult& r = results[run.benchmark_name()];
      // A zero time marks a new entry; otherwise the lowest time across repetitions is kept.
      if (r.seconds == 0 || seconds < r.seconds) r.seconds = seconds;
      r.size = run.counters.at("size").value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Keyed by benchmark name, the same string that BenchName builds.
  std::map<std::string, TResult> results;
};

std::string BenchName(const TCorpusFile& file, int level, TCodec codec) {
  return "deflate/" + file.name + "/L" + std::to_string(level) + "/" +
         kCodecNames[static_cast<int>(codec)];
}

// Prints one row per file and level with all three codecs, then an (all) row per level that sums
// sizes and times.
void PrintSummary(const std::vector<TCorpusFile>& files, const TSummaryReporter& reporter) {
  std::printf("\n%-13s %2s | %9s %7s | %9s %7s | %9s %7s | %8s %8s\n", "file", "L", "ours", "MB/s",
              "zlib", "MB/s", "libdeflate", "MB/s", "size/zl", "speed/zl");
  for (int level : kLevels) {
    double total_bytes = 0;
    double size[3] = {};
    double seconds[3] = {};
    bool any = false;
    for (const TCorpusFile& file : files) {
      const TSummaryReporter::TResult* r[3] = {};
      bool complete = true;
      for (int c = 0; c < 3; ++c) {
        auto it = reporter.results.find(BenchName(file, level, static_cast<TCodec>(c)));
        // If any codec is missing for a file, for example one left out by --benchmark_filter, the
        // file is dropped from that level's rows and totals.
        if (it == reporter.results.end()) complete = false;
        else r[c] = &it->second;
      }
      if (!complete) continue;
      any = true;
      // An MB here is 10^6 bytes; mb / seconds is MB/s because seconds is the time to compress the
      // whole file once.
      const double mb = static_cast<double>(file.data.size()) / 1e6;
      total_bytes += static_cast<double>(file.data.size());
      for (int c = 0; c < 3; ++c) {
        size[c] += r[c]->size;
        seconds[c] += r[c]->seconds;
      }
      // size/zl is ours against zlib as a percent change, so 900 against 1000 prints -10.00%;
      // speed/zl is zlib's time over ours, so a value above 1 means ours is faster.
      std::printf("%-13s %2d | %9.0f %7.1f | %9.0f %7.1f | %9.0f %7.1f | %+7.2f%% %8.2f\n",
                  file.name.c_str(), level, r[0]->size, mb / r[0]->seconds, r[1]->size,
                  mb / r[1]->seconds, r[2]->size, mb / r[2]->seconds,
                  100.0 * (r[0]->size / r[1]->size - 1), r[1]->seconds / r[0]->seconds);
    }
    // A level with no complete file prints nothing.
    if (!any) continue;
    // Summing times weights each file by how long it takes, so the large files dominate the (all)
    // speed.
    const double mb = total_bytes / 1e6;
    std::printf("%-13s %2d | %9.0f %7.1f | %9.0f %7.1f | %9.0f %7.1f | %+7.2f%% %8.2f\n\n", "(all)",
                level, size[0], mb / seconds[0], size[1], mb / seconds[1], size[2], mb / seconds[2],
                100.0 * (size[0] / size[1] - 1), seconds[1] / seconds[0]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<TCorpusFile> files = LoadCorpus();
  // The benchmarks keep pointers into files, which is const and never changed after this, so the
  // pointers stay valid through the runs.
  for (const TCorpusFile& file : files)
    for (int level : kLevels)
      for (TCodec codec : {TCodec::kOurs, TCodec::kZlib, TCodec::kLibdeflate})
        benchmark::RegisterBenchmark(BenchName(file, level, codec).c_str(), BM_Deflate, &file,
                                     codec, level)
            ->Unit(benchmark::kMillisecond);
  // Registering before Initialize is allowed; Initialize then takes the benchmark flags out of
  // argv.
  benchmark::Initialize(&argc, argv);
  // Returns 1 if an argument is left that Google Benchmark did not recognise.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The summary comes after all runs, when the reporter holds every result.
  PrintSummary(files, reporter);
  benchmark::Shutdown();
  return 0;
}
