// Paths inside the engine use "\" between folders; the POSIX host turns them into "/" at the
// file-system boundary. A POSIX name may itself hold "\" or ":", which engine paths read as a
// separator or a drive: such characters travel through the engine as private-use stand-ins
// (U+F05C for "\", U+F03A for ":") and become themselves again here.
#pragma once

#include <string>
#include <string_view>

namespace zipkit::host {

// The stand-ins, as UTF-8: EF 81 9C and EF 80 BA.
inline constexpr std::string_view kBackslashStandIn = "\xEF\x81\x9C";
inline constexpr std::string_view kColonStandIn = "\xEF\x80\xBA";

// Stand-ins back to the characters they stand for; nothing else changes.
inline std::string WithoutStandIns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.substr(0, 3) == kBackslashStandIn) {
      out += '\\';
      i += 3;
    } else if (rest.substr(0, 3) == kColonStandIn) {
      out += ':';
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

inline std::string ToPosixPath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  if (out.find('\xEF') == std::string::npos) return out;
  return WithoutStandIns(out);
}

// One name of the system (no "/" in it) in the engine's form.
inline std::string EngineNameOf(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '\\') out += kBackslashStandIn;
    else if (c == ':') out += kColonStandIn;
    else out += c;
  }
  return out;
}

// A path of the system ("/" between folders) in the engine's form.
inline std::string ToEnginePath(std::string_view path) {
  std::string out = EngineNameOf(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace zipkit::host
