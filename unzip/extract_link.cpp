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

namespace {

// As many links as the system follows in one path.
constexpr int kMaxLinksFollowed = 40;

// Text (the engine's spelling) taken from the folder At. A link on the way leads where its own
// text leads from its folder, whether that exists or not: a link made a moment ago may point to
// a name that a later entry brings. Since ".." never follows a name that is not there, what a
// link leads to is an existing folder and below it names without "..": a later link made at one
// of those names, itself leading inside, keeps it inside.
std::optional<std::string> Walk(std::string At, const std::string& Text, int& Budget) {
  if (Text.empty()) return std::nullopt;
  if (Text.front() == '\\') At.assign(1, '\\');  // from the root
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find('\\', start);
    if (end == std::string::npos) end = Text.size();
    const std::string part = Text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Above a name that is not there yet: should a later entry make it a link, ".." would
      // lead elsewhere than it seems now. Only what exists is gone up from.
      if (!host::NameTaken(At)) return std::nullopt;
      DropLastPart(At);
      continue;
    }
    std::string next = At;
    if (next.empty() || next.back() != '\\') next += '\\';
    next += part;
    if (!host::IsSymbolicLink(next)) {
      At = std::move(next);
      continue;
    }
    if (--Budget < 0) return std::nullopt;
    const auto led = Walk(At, host::EnginePathOf(host::ReadSymbolicLink(next)), Budget);
    if (!led) return std::nullopt;
    At = *led;
  }
  return At;
}

}  // namespace

std::optional<std::string> ResolveLinkText(const std::string& Folder, const std::string& Text) {
  // Links name their parts with "/"; a "\" in them is a character of a name, which the engine
  // spells with its stand-in.
  int budget = kMaxLinksFollowed;
  return Walk(host::RealFileName(Folder), host::EnginePathOf(Text), budget);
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
