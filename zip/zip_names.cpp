#include "zip/zip_names.h"

#include <algorithm>

#include "host/code_pages.h"
#include "host/host.h"
#include "zip/zip_archive.h"

namespace zipkit {

namespace {

bool IsWellFormedUtf8(std::string_view Text) {
  for (size_t i = 0; i < Text.size();) {
    char32_t code;
    if (!host::cp::NextUtf8(Text, i, code)) return false;
  }
  return true;
}

}  // namespace

void SetZipItemName(TAbZipItem& Item, const std::string& AnsiName, bool PreferUtf8) {
  bool exact = true;
  std::string oem = host::AnsiToOem(AnsiName, &exact);
  const bool ascii = std::all_of(AnsiName.begin(), AnsiName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (exact && (ascii || !PreferUtf8)) {
    Item.SetFlags(Item.Flags() & ~kFlagUtf8Name);
    Item.SetStoredName(oem);
  } else if (const std::string utf8 = host::AnsiToUtf8(AnsiName); !IsWellFormedUtf8(utf8)) {
    // A disk name that is no text in the ANSI code page (bytes of another encoding in a UTF-8
    // file system): its bytes are kept as they are, without the flag that would promise UTF-8.
    Item.SetFlags(Item.Flags() & ~kFlagUtf8Name);
    Item.SetStoredName(AnsiName);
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
