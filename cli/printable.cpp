/*
 * Copies text byte by byte, replacing control bytes and DEL with a caret and the byte XOR 0x40;
 * other bytes pass unchanged.
 */
#include "cli/printable.h"

namespace zipkit::cli {

std::string Printable(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '^';
      out += static_cast<char>(b ^ 0x40);  // 0x1B -> '[', 0x7F -> '?'
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zipkit::cli
