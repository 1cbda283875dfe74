// Cursors over the little-endian fields of binary records: TByteReader takes integers and byte
// runs from the front of a span of bytes, TByteWriter appends them to a buffer. The records of
// the formats are read and written through them, field after field, instead of at hand-counted
// offsets. A reader never looks outside its bytes: a read past the end throws EAbReadError and
// leaves the reader where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zipkit {

class TByteReader {
 public:
  TByteReader() = default;
  TByteReader(const void* Data, size_t Size)
      : at_(static_cast<const uint8_t*>(Data)), left_(Size) {}
  explicit TByteReader(std::string_view Bytes) : TByteReader(Bytes.data(), Bytes.size()) {}
  explicit TByteReader(std::span<const uint8_t> Bytes) : TByteReader(Bytes.data(), Bytes.size()) {}

  size_t Remaining() const { return left_; }
  bool Empty() const { return left_ == 0; }

  uint8_t U8() { return static_cast<uint8_t>(Little<1>()); }
  uint16_t U16() { return static_cast<uint16_t>(Little<2>()); }
  uint32_t U32() { return static_cast<uint32_t>(Little<4>()); }
  uint64_t U64() { return Little<8>(); }

  // The next Count bytes, viewed in place (valid as long as the reader's bytes are).
  std::string_view Bytes(size_t Count) {
    return std::string_view(reinterpret_cast<const char*>(Take(Count)), Count);
  }
  void Skip(size_t Count) { Take(Count); }
  // A reader over the next Count bytes, which this one steps over: a record's variable part
  // read on its own, unable to run into what follows it.
  TByteReader Sub(size_t Count) { return TByteReader(Take(Count), Count); }

 private:
  template <size_t N>
  uint64_t Little() {
    static_assert(N >= 1 && N <= 8);
    const uint8_t* p = Take(N);
    uint64_t v = 0;
    for (size_t i = N; i-- > 0;) v = v << 8 | p[i];
    return v;
  }

  // Steps over Count bytes and returns where they begin; past the end it throws, unmoved.
  const uint8_t* Take(size_t Count) {
    if (Count > left_) ThrowPastEnd();
    const uint8_t* p = at_;
    at_ += Count;
    left_ -= Count;
    return p;
  }

  [[noreturn]] static void ThrowPastEnd();

  const uint8_t* at_ = nullptr;
  size_t left_ = 0;
};

// Appends to a buffer it does not own; the buffer grows as needed, so writing cannot overrun.
class TByteWriter {
 public:
  explicit TByteWriter(std::string& Out) : out_(Out) {}

  TByteWriter& U8(uint8_t V) { return Little<1>(V); }
  TByteWriter& U16(uint16_t V) { return Little<2>(V); }
  TByteWriter& U32(uint32_t V) { return Little<4>(V); }
  TByteWriter& U64(uint64_t V) { return Little<8>(V); }
  TByteWriter& Bytes(std::string_view Run) {
    out_.append(Run);
    return *this;
  }
  TByteWriter& Zeros(size_t Count) {
    out_.append(Count, '\0');
    return *this;
  }

 private:
  template <size_t N>
  TByteWriter& Little(uint64_t V) {
    static_assert(N >= 1 && N <= 8);
    char b[N];
    for (size_t i = 0; i < N; ++i) b[i] = static_cast<char>(V >> (8 * i));
    out_.append(b, N);
    return *this;
  }

  std::string& out_;
};

}  // namespace zipkit
