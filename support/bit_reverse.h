// Bit reversal for the codecs that send Huffman codes most significant bit first. The one
// reversal of the engine: deflate's encoder and decoder, implode's trees and the tests all use it,
// at compile time as well as at run time.
#pragma once

#include <array>
#include <cstdint>

namespace zipkit {

namespace bit_reverse_detail {
constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int v = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) v |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(v);
  }
  return t;
}
}  // namespace bit_reverse_detail

// kReverseBits[i] is i with its eight bits in reverse order.
inline constexpr std::array<uint8_t, 256> kReverseBits = bit_reverse_detail::MakeTable();

// The lowest Count bits (1 to 16) of Value in reverse order; for Count up to 8 the high byte of
// Value is ignored. Counts outside 1..16 are clamped (0 and below give 0).
constexpr uint16_t ReverseLowBits(uint16_t Value, int32_t Count) {
  if (Count <= 0) return 0;
  if (Count > 16) Count = 16;
  if (Count <= 8) return static_cast<uint16_t>(kReverseBits[Value & 0xFF] >> (8 - Count));
  const uint32_t both =
      static_cast<uint32_t>(kReverseBits[Value & 0xFF]) << 8 | kReverseBits[Value >> 8];
  return static_cast<uint16_t>(both >> (16 - Count));
}

// Reverses the order of the 16 low bits of Value; the 16 high bits stay.
constexpr void ReverseLowWord(uint32_t& Value) {
  Value = (Value & 0xFFFF0000u) | ReverseLowBits(static_cast<uint16_t>(Value), 16);
}

}  // namespace zipkit
