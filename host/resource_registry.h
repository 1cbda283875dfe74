// Resources registered at run time (RegisterResource), shared by both ports: each port searches
// them before its own built-in resources. Records are never freed, so a pointer to one stays
// valid for the life of the process and can serve as a resource handle.
#pragma once

#include <cstdint>
#include <string>

namespace zipkit::host {

struct TResourceRecord {
  std::string Name;  // upper case
  const uint8_t* Data;
  int32_t Size;
};

// Resource names compare without regard to ASCII case, as the system's do.
std::string ResourceKey(const std::string& Name);

// The registered record of that name, or nullptr; a record registered with no data and no size
// has been withdrawn and is not found.
const TResourceRecord* FindRegisteredResource(const std::string& Name);

}  // namespace zipkit::host
