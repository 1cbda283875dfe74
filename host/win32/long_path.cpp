/*
 * Converts between ANSI paths and the wide paths the system services take: text is widened and
 * narrowed through the ANSI code page. A path of 248 characters or more is made full and given the
 * "\\?\" prefix. NarrowPath removes that prefix again, so a long path comes back in its usual
 * form.
 */
#include "host/win32/long_path.h"

#include <vector>

namespace zipkit::host {

namespace {

std::wstring Widen(const std::string& Text) {
  if (Text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n);
  return out;
}

// CreateDirectory leaves room for an 8.3 name below the folder.
constexpr size_t kShortLimit = MAX_PATH - 12;

}  // namespace

std::wstring FullWidePath(const std::wstring& Path) {
  // Without a buffer the call returns the size needed including the null. The second call returns
  // the length without it, and any other result counts as failure.
  DWORD n = GetFullPathNameW(Path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::wstring();
  std::vector<wchar_t> full(n + 1);
  n = GetFullPathNameW(Path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return std::wstring();
  return std::wstring(full.data(), n);
}

std::string NarrowPath(const std::wstring& Path) {
  std::wstring path = Path;
  // "\\?\UNC\srv\share" becomes "\\srv\share", and "\\?\C:\x" becomes "C:\x". The UNC test comes
  // first because its prefix begins with the shorter one.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
  if (path.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring WidePath(const std::string& Name) {
  std::wstring wide = Widen(Name);
  // Paths under 248 characters, or ones already prefixed, pass unchanged. A long path is made full
  // first, since the prefix turns off the system's normalising.
  if (wide.size() < kShortLimit || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const std::wstring path = FullWidePath(wide);
  if (path.empty()) return wide;
  // A share path "\\srv\share\f" becomes "\\?\UNC\srv\share\f".
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

}  // namespace zipkit::host
