/*
 * Keeps resources registered at run time in one mutex-guarded, process-wide list. Keys are names
 * with only ASCII a–z upper-cased, so "icon.Png" and "ICON.PNG" name the same record.
 */
#include "host/resource_registry.h"

#include <deque>
#include <mutex>

#include "host/host.h"

namespace zipkit::host {

namespace {

struct TRegistry {
  std::mutex mutex;
  std::deque<TResourceRecord> records;  // a deque: records never move
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // never destroyed: handles may outlive main
  return *registry;
}

}  // namespace

std::string ResourceKey(const std::string& Name) {
  std::string out = Name;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

const TResourceRecord* FindRegisteredResource(const std::string& Name) {
  const std::string key = ResourceKey(Name);
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const TResourceRecord& rec : r.records)
    if (rec.Name == key && (rec.Data != nullptr || rec.Size != 0)) return &rec;
  return nullptr;
}

// An existing key is overwritten in place, so a pointer returned earlier now sees the new data.
// Registering null with size 0 hides the key from FindRegisteredResource.
void RegisterResource(const std::string& Name, const uint8_t* Data, int32_t Size) {
  const std::string key = ResourceKey(Name);
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (TResourceRecord& rec : r.records) {
    if (rec.Name == key) {
      rec.Data = Data;
      rec.Size = Size;
      return;
    }
  }
  r.records.push_back({key, Data, Size});
}

}  // namespace zipkit::host
