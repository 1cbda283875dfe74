#include "zip/zip_names.h"

#include <algorithm>

#include "host/host.h"
#include "zip/zip_archive.h"

namespace zipkit {

void SetZipItemName(TAbZipItem& Item, const std::string& AnsiName, bool PreferUtf8) {
  bool exact = true;
  std::string oem = host::AnsiToOem(AnsiName, &exact);
  const bool ascii = std::all_of(AnsiName.begin(), AnsiName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (exact && (ascii || !PreferUtf8)) {
    Item.SetFlags(Item.Flags() & ~kFlagUtf8Name);
    Item.SetStoredName(oem);
  } else {
    Item.SetFlags(Item.Flags() | kFlagUtf8Name);
    Item.SetStoredName(host::AnsiToUtf8(AnsiName));
  }
}

// New names of renamed items are stored as those of new items, so that a ZIP item presents
// them unchanged.
void TAbZipArchive::StoreNewName(TAbArchiveItem* Item, const std::string& Name) {
  SetZipItemName(*static_cast<TAbZipItem*>(Item), Name, StoreUnixMetadata);
}

}  // namespace zipkit
