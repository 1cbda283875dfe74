// Deflate64 against deflate, both by our inflater. The first byte chooses the mode:
// - even: the rest is a script of literals, matches (lengths 3..257, distances up to 32768) and
//   block ends, written as a stream by the encoder's block writer (stored, fixed or dynamic
//   blocks, whichever is smallest). Such a stream has no length symbol 285 and no distance code
//   30 or 31, so it means the same in both variants: each must give the script's bytes, through
//   the window and straight into a buffer, whatever the input spans.
// - odd: the rest is a raw stream for Deflate64 alone; it may fail, but never crash, hang or
//   write outside its buffer, and what it decodes is the same through the window and direct.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "compress/bit_writer.h"
#include "compress/block_writer.h"
#include "support/errors.h"
#include "unzip/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxOutput = 4 << 20;

using zipkit::fuzz::Expect;

class TVectorOutput : public zipkit::TDeflateOutput {
 public:
  void WriteOutput(const uint8_t* Buffer, int32_t Count) override {
    Bytes.insert(Bytes.end(), Buffer, Buffer + Count);
  }
  std::vector<uint8_t> Bytes;
};

// Output through the window, refused once it passes kMaxOutput.
struct TTooLong {};
class TCappedOutput : public zipkit::TAbInflater::TOutput {
 public:
  void Put(const uint8_t* Data, size_t Count) override {
    if (Bytes.size() + Count > kMaxOutput) throw TTooLong{};
    Bytes.insert(Bytes.end(), Data, Data + Count);
  }
  std::vector<uint8_t> Bytes;
};

struct TResult {
  bool Ok = false;
  bool TooLong = false;
  Bytes Output;
};

TResult ThroughWindow(const Bytes& In, size_t Span, const zipkit::TInflateCodes& Codes) {
  zipkit::TPackedMemoryInput input(In.data(), In.size(), Span);
  TCappedOutput output;
  TResult r;
  try {
    zipkit::TAbInflater inflater(input, output, 0, Codes);
    inflater.Run();
    r.Ok = true;
  } catch (const zipkit::EAbZipInflateBlock&) {
  } catch (const TTooLong&) {
    r.TooLong = true;
  }
  r.Output = std::move(output.Bytes);
  return r;
}

TResult Direct(const Bytes& In, size_t Span, size_t Capacity, const zipkit::TInflateCodes& Codes) {
  zipkit::TPackedMemoryInput input(In.data(), In.size(), Span);
  auto out = std::make_unique<uint8_t[]>(Capacity + 1);
  zipkit::TAbInflater inflater(input, out.get(), Capacity, Codes);
  TResult r;
  try {
    inflater.Run();
    r.Ok = true;
  } catch (const zipkit::EAbZipInflateBlock&) {
  }
  r.Output.assign(out.get(), out.get() + inflater.OutputSize());
  return r;
}

// Writes the script in Data as a deflate stream into Stream and its meaning into Plain.
void WriteScript(const uint8_t* Data, size_t Size, Bytes& Stream, Bytes& Plain) {
  using namespace zipkit::deflate_detail;
  TVectorOutput sink;
  TBitWriter bits(sink);
  auto blocks = std::make_unique<TBlockWriter>();
  blocks->Start(bits);
  size_t blockStart = 0;
  auto flush = [&](bool last) {
    blocks->FlushBlock(Plain.data() + blockStart, static_cast<int32_t>(Plain.size() - blockStart),
                       last);
    blockStart = Plain.size();
  };
  auto covered = [&] { return static_cast<int32_t>(Plain.size() - blockStart); };
  size_t i = 0;
  while (i < Size && Plain.size() < kMaxOutput) {
    const uint8_t op = Data[i++];
    bool full = false;
    if (op >= 0xF0) {
      flush(false);
    } else if (op < 0x40 || Plain.empty() || i + 3 > Size) {
      for (int n = 0; n <= (op & 0x3F) && i < Size; ++n) {
        Plain.push_back(Data[i]);
        full = blocks->TallyLiteral(Data[i++], covered());
        if (full) flush(false);
      }
      continue;
    } else {
      const uint32_t length = 3 + Data[i] % 255;  // 3..257: never symbol 285
      const uint32_t window = static_cast<uint32_t>(std::min<size_t>(Plain.size(), 32768));
      const uint32_t distance = 1 + (Data[i + 1] | (Data[i + 2] << 8)) % window;
      i += 3;
      for (uint32_t n = 0; n < length; ++n) Plain.push_back(Plain[Plain.size() - distance]);
      full = blocks->TallyMatch(distance, length, covered());
    }
    if (full) flush(false);
  }
  flush(true);
  bits.AlignOutput();
  Stream = std::move(sink.Bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t mode = Data[0];
  const size_t span = (mode & 2) ? 1 + Data[1] % 61 : 0;
  Data += 2;
  Size -= 2;

  if ((mode & 1) == 0) {
    Bytes stream, plain;
    WriteScript(Data, Size, stream, plain);
    for (const zipkit::TInflateCodes* codes : {&zipkit::kDeflateCodes, &zipkit::kDeflate64Codes}) {
      const TResult w = ThroughWindow(stream, span, *codes);
      Expect(w.Ok, "refused a plain deflate stream");
      Expect(w.Output == plain, "window output");
      const TResult d = Direct(stream, span, plain.size(), *codes);
      Expect(d.Ok, "refused a plain deflate stream into a buffer");
      Expect(d.Output == plain, "direct output");
    }
    return 0;
  }

  const Bytes stream(Data, Data + Size);
  const TResult w = ThroughWindow(stream, span, zipkit::kDeflate64Codes);
  // Straight into a buffer as large as the window's output: the same outcome and bytes.
  const TResult d = Direct(stream, span, w.Output.size(), zipkit::kDeflate64Codes);
  if (!w.TooLong) {
    Expect(d.Output == w.Output, "direct output differs from the window's");
    Expect(d.Ok == w.Ok, "direct outcome differs from the window's");
  }
  return 0;
}
