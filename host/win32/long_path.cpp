#include "host/win32/long_path.h"

#include <vector>

namespace zipkit::host {

namespace {

std::wstring Widen(const std::string& Text) {
  if (Text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n);
  return out;
}

// CreateDirectory leaves room for an 8.3 name below the folder.
constexpr size_t kShortLimit = MAX_PATH - 12;

}  // namespace

std::wstring WidePath(const std::string& Name) {
  std::wstring wide = Widen(Name);
  if (wide.size() < kShortLimit || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::vector<wchar_t> full(n + 1);
  n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return wide;
  const std::wstring path(full.data(), n);
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

}  // namespace zipkit::host
