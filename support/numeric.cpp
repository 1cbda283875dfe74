#include "support/numeric.h"

namespace zipkit {

uint8_t PercentOf(int64_t Part, int64_t Whole) {
  if (Whole <= 0) return 0;
  if (Part < 0) Part = 0;
  // Beyond 16,384,000 the product Part * 100 could leave 32 bits: divide both by 256, rounded,
  // as often as it takes (once for any 32-bit whole).
  uint64_t part = static_cast<uint64_t>(Part);
  uint64_t whole = static_cast<uint64_t>(Whole);
  while (whole > 0xFA0000) {
    part = (part + 128) >> 8;
    whole = (whole + 128) >> 8;
  }
  if (part >= whole) return 100;
  return static_cast<uint8_t>(part * 100 / whole);
}

}  // namespace zipkit
