// Resources on POSIX: the embedded arrays linked into the program, after those registered at run
// time. A resource's "handle" is the address of its record; records are never freed, so a
// handle stays valid for the life of the process.
#include <string>
#include <vector>

#include "host/host.h"
#include "host/posix/embedded_resources.h"
#include "host/resource_registry.h"

namespace zipkit::host {

namespace {

// The built-in resources under their upper-case keys, made once.
const std::vector<TResourceRecord>& Builtin() {
  static const auto* builtin = [] {
    auto* records = new std::vector<TResourceRecord>;  // never destroyed: handles outlive main
    for (int32_t i = 0; i < kEmbeddedResourceCount; ++i) {
      const TEmbeddedResource& e = kEmbeddedResources[i];
      records->push_back({ResourceKey(e.Name), e.Data, e.Size});
    }
    return records;
  }();
  return *builtin;
}

const TResourceRecord* RecordOf(intptr_t handle) {
  return reinterpret_cast<const TResourceRecord*>(handle);
}

const char kMainModule = 0;  // its address identifies the program

}  // namespace

TModule MainInstance() { return const_cast<char*>(&kMainModule); }

TResInfo FindResourceData(TModule Module, const std::string& Name) {
  if (Module != MainInstance()) return 0;  // no other module carries resources here
  if (const TResourceRecord* rec = FindRegisteredResource(Name))
    return reinterpret_cast<TResInfo>(rec);
  const std::string key = ResourceKey(Name);
  for (const TResourceRecord& rec : Builtin())
    if (rec.Name == key) return reinterpret_cast<TResInfo>(&rec);
  return 0;
}

TResHandle LoadResourceData(TModule, TResInfo Info) {
  return Info != 0 && RecordOf(Info)->Data != nullptr ? Info : 0;
}

const uint8_t* LockResourceData(TResHandle Res) { return Res != 0 ? RecordOf(Res)->Data : nullptr; }

int32_t SizeofResourceData(TModule, TResInfo Info) { return Info != 0 ? RecordOf(Info)->Size : 0; }

void FreeResourceData(TResHandle) {}

}  // namespace zipkit::host
