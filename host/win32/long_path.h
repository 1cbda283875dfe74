// Paths for the wide services of Windows. A path that MAX_PATH cannot hold goes in its "\\?\"
// form (full, normalised, "\\?\UNC\server\share\..." for a share), so that folders and files as
// deep as the file system allows can be made, opened and renamed.
#pragma once

#include <windows.h>

#include <string>

namespace zipkit::host {

std::wstring WidePath(const std::string& Name);
// The full form of a path (GetFullPathNameW); "" when the system cannot give it.
std::wstring FullWidePath(const std::wstring& Path);
// A wide path back in ANSI, without its "\\?\" (or "\\?\UNC\") prefix.
std::string NarrowPath(const std::wstring& Path);

}  // namespace zipkit::host
