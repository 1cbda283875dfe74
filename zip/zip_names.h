// The name bytes of new and renamed entries.
#pragma once

#include <string>

#include "zip/zip_item.h"

namespace zipkit {

// Stores AnsiName (a name with "/" between folders, in the ANSI code page) as the item's name:
// in the OEM code page when that holds every character of it, otherwise as UTF-8 with general
// purpose bit 11 set, so that no character is lost; a name that is not well-formed text (bytes
// of another encoding on a UTF-8 host) keeps its bytes and goes without the flag. The flag is
// set before the name, so that the owning list files the item under the name it presents.
// With PreferUtf8 every name that is not plain ASCII is stored as UTF-8 with bit 11, as tools
// on Unix store names.
void SetZipItemName(TAbZipItem& Item, const std::string& AnsiName, bool PreferUtf8 = false);

}  // namespace zipkit
