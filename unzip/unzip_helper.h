// TAbUnzipHelper: the decompressor one extraction creates and frees. It owns the input block
// (decrypted in place, crossing volumes of a spanned set), which every decoder reads through
// TPackedInput, and the output buffer (with the running CRC-32, progress and the abort check);
// the decoders come from the table of unzip/decoders.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/stream.h"
#include "unzip/packed_input.h"

namespace zipkit {

class TAbCodec;
class TAbZipItem;

// What decoding an entry's data needs to know of its item, taken from it once, so that the data
// can be decoded on another thread while the item is in use.
struct TEntryShape {
  int64_t HeaderOffset = 0;
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;
  uint32_t CRC32 = 0;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint8_t Dictionary = 0;
  uint8_t Trees = 0;
};
TEntryShape ShapeOf(const TAbZipItem& Item);

class TAbUnzipHelper final : private TPackedInput {
 public:
  static constexpr int32_t kInBufferSize = 32768;
  static constexpr int32_t kOutBufferSize = 32768;

  using TProgressHook = std::function<void(uint8_t Percent, bool& Abort)>;
  // Installed by the extraction driver, so that this class needs neither the archive nor the
  // cipher: check the encryption header at the stream's position and return its size; decrypt
  // a block in place; check the TrailerSize bytes behind the data (AES: the authentication
  // code, checked once all data has passed); open the next volume of a spanned set into
  // StreamSlot.
  using TCheckHeaderHook = std::function<int32_t()>;
  using TDecryptHook = std::function<void(uint8_t* Buffer, int32_t Count)>;
  using TCheckTrailerHook = std::function<void(const uint8_t* Trailer)>;
  using TNextVolumeHook = std::function<void()>;
  static constexpr int32_t kMaxTrailerSize = 16;

  // Decodes the entry of Shape, whose packed bytes start at StreamSlot's position, into Target.
  TAbUnzipHelper(std::unique_ptr<TStream>& StreamSlot, TStream& Target, const TEntryShape& Shape);
  ~TAbUnzipHelper() override;

  // Decodes the item; returns the CRC-32 of the decoded bytes.
  uint32_t Decompress();

  // The hooks, all optional. Without NextVolume the data must lie in the stream at hand.
  TCheckHeaderHook CheckHeader;
  TDecryptHook DecryptBuffer;
  TCheckTrailerHook CheckTrailer;
  int32_t TrailerSize = 0;
  TNextVolumeHook NextVolume;
  TProgressHook ProgressHook;

  // Decoded bytes written to the target so far.
  int64_t Written() const { return OutFlushed; }

  // The decoders, each in its own file, run through the table of unzip/decoders.h.
  void CopyStored();  // method 0
  void Unshrink();    // method 1
  void Unreduce();    // methods 2..5
  void Explode();     // method 6
  void Inflate();     // method 8
  void Inflate64();   // method 9
  // The library codecs' decoders (unzip/codecs/) run their codec through this loop.
  void RunCodec(TAbCodec& Codec, const char* Name);

  const TEntryShape Shape;  // method, sizes, flags and the implode parameters

 private:
  class TInflateOutput;  // inflate_helper.cpp
  class TLegacyOutput;   // legacy_helper.cpp

  template <typename Decode>
  void RunLegacy(Decode&& Run);

  // The packed bytes, one decrypted block at a time (at most kInBufferSize).
  bool NextBlock(const uint8_t*& Data, size_t& Size) override;
  void NextVolumeIfAtEnd();
  // Reads, decrypts (unless Raw) and returns the next block of at most Capacity bytes into
  // Buffer; a block never crosses the end of a volume.
  int32_t ReadBlock(uint8_t* Buffer, int32_t Capacity, bool Raw = false);
  // Passes the packed bytes the decoder left through the cipher, then hands the trailer to
  // CheckTrailer.
  void CheckTrailerBehindData();

  // Writes decoded bytes to Sink, counting them into the CRC-32 and OutFlushed; raises
  // EAbZipStreamFull when the sink takes fewer bytes than offered.
  void WriteToSink(const uint8_t* Data, int32_t Count);
  // Writes the output buffer, then reports progress when the percentage has changed.
  void FlushOutput();
  void ReportProgress(uint8_t Percent, bool& Abort);

  std::unique_ptr<TStream>& StreamSlot;  // the archive's Stream field; a volume change replaces it
  TStream& Target;
  TStream* Sink;  // Target, or a sliding window over it for the decoders that seek back
  uint32_t CrcRegister = 0xFFFFFFFF;
  uint8_t LastPercent = 0;

  std::unique_ptr<uint8_t[]> OutBuffer;  // kOutBufferSize bytes, left unset until written
  int64_t OutFlushed = 0;
  int32_t OutFill = 0;

  uint8_t InBuffer[kInBufferSize];
  int64_t InRemaining = 0;  // packed bytes not yet read
  int64_t VolumeLeft = 0;   // bytes of the current volume after the stream's position
                            // (unbounded outside spanned sets)
};

}  // namespace zipkit
