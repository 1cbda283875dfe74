#include "unzip/extract_link.h"

#include <cstring>

#include "host/exceptions.h"
#include "host/host.h"
#include "support/errors.h"
#include "support/paths.h"
#include "unzip/extract.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"

namespace zipkit {

namespace {

// Drops the last part of a full path ("\a\b" gives "\a"; the root stays).
void DropLastPart(std::string& Path) {
  const size_t cut = Path.rfind('\\');
  if (cut == std::string::npos) Path.clear();
  else Path.erase(cut == 0 ? 1 : cut);
}

[[noreturn]] void Refuse(const std::string& Text, const char* Why) {
  throw EAbException("symbolic link " + std::string(Why) + ": " + Text);
}

}  // namespace

std::optional<std::string> ResolveLinkText(const std::string& Folder, const std::string& Text) {
  if (Text.empty()) return std::nullopt;
  // Links name their parts with "/"; a "\" in them is a character of a name, which the engine
  // spells with its stand-in.
  const std::string text = host::EnginePathOf(Text);
  std::string at = text.front() == '\\' ? std::string("\\") : host::RealFileName(Folder);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      DropLastPart(at);
      continue;
    }
    if (at.empty() || at.back() != '\\') at += '\\';
    at += part;
    // A link on the way leads where it points; one that leads nowhere cannot be judged.
    if (host::IsSymbolicLink(at)) {
      const std::string real = host::RealFileName(at);
      if (real == host::ExpandFileName(at)) return std::nullopt;
      at = real;
    }
  }
  return at;
}

bool IsPathBelow(const std::string& Path, const std::string& Base) {
  std::string base = Base;
  while (base.size() > 1 && base.back() == '\\') base.pop_back();
  if (Path == base) return true;
  return Path.size() > base.size() && Path.compare(0, base.size(), base) == 0 &&
         (Path[base.size()] == '\\' || base == "\\");
}

void ExtractLinkItem(TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Path) {
  if (Item.UnpackedSize() > kMaxLinkText) Refuse(Item.StoredName(), "text too long");
  TMemoryStream data;
  ExtractZipItemToStream(Archive, Item, &data);
  std::string text(reinterpret_cast<const char*>(data.Memory()), static_cast<size_t>(data.Size()));
  if (text.size() > static_cast<size_t>(kMaxLinkText) || text.find('\0') != std::string::npos)
    Refuse(Item.StoredName(), "text not a path");

  const std::string base = host::RealFileName(Archive.BaseDirectory());
  std::string folder = FolderPart(Path);
  if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  const auto leads_to = ResolveLinkText(folder, text);
  if (!leads_to) Refuse(text, "cannot be resolved");
  if (!IsPathBelow(*leads_to, base)) Refuse(text, "leads outside the target folder");

  if (!host::PlaceSymbolicLink(Path, text))
    throw EFCreateError("Cannot create file " + Path);
  Archive.ExtractedLinks.insert(host::ExpandFileName(Path));
}

}  // namespace zipkit
