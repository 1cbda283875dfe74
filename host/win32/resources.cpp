// Resources on Windows: RCDATA resources of a module, found, loaded and locked by the system.
// Resources registered at run time are searched first; their handles carry a set low bit,
// which no handle of the system has.
#include <windows.h>

#include <string>

#include "host/host.h"
#include "host/resource_registry.h"

namespace zipkit::host {

namespace {

bool IsRegistered(intptr_t handle) { return (handle & 1) != 0; }
const TResourceRecord* RecordOf(intptr_t handle) {
  return reinterpret_cast<const TResourceRecord*>(handle & ~intptr_t{1});
}

}  // namespace

TModule MainInstance() { return GetModuleHandleA(nullptr); }

TResInfo FindResourceData(TModule Module, const std::string& Name) {
  if (Module == MainInstance())
    if (const TResourceRecord* rec = FindRegisteredResource(Name))
      return reinterpret_cast<TResInfo>(rec) | 1;
  return reinterpret_cast<TResInfo>(
      FindResourceA(static_cast<HMODULE>(Module), Name.c_str(), MAKEINTRESOURCEA(10)));
}

TResHandle LoadResourceData(TModule Module, TResInfo Info) {
  if (Info == 0) return 0;
  if (IsRegistered(Info)) return RecordOf(Info)->Data != nullptr ? Info : 0;
  return reinterpret_cast<TResHandle>(
      LoadResource(static_cast<HMODULE>(Module), reinterpret_cast<HRSRC>(Info)));
}

const uint8_t* LockResourceData(TResHandle Res) {
  if (Res == 0) return nullptr;
  if (IsRegistered(Res)) return RecordOf(Res)->Data;
  return static_cast<const uint8_t*>(LockResource(reinterpret_cast<HGLOBAL>(Res)));
}

int32_t SizeofResourceData(TModule Module, TResInfo Info) {
  if (Info == 0) return 0;
  if (IsRegistered(Info)) return RecordOf(Info)->Size;
  return static_cast<int32_t>(
      SizeofResource(static_cast<HMODULE>(Module), reinterpret_cast<HRSRC>(Info)));
}

void FreeResourceData(TResHandle Res) {
  if (Res != 0 && !IsRegistered(Res)) FreeResource(reinterpret_cast<HGLOBAL>(Res));
}

}  // namespace zipkit::host
