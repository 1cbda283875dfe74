// Symbolic link entries restored as links (TAbZipArchive::RestoreSymlinks, POSIX hosts). A link
// is made only when what it points to, resolved from its folder on the disk as it stands (links
// already there followed), lies below the base folder; it is put in place in one step like a
// file, and no later entry of the extraction is written through it.
#pragma once

#include <optional>
#include <string>

namespace zipkit {

class TAbZipArchive;
class TAbZipItem;

// The longest link text restored; a longer one cannot be a path the system follows.
constexpr int64_t kMaxLinkText = 4095;

// Where a link in Folder (a full path) holding Text (the system's spelling) leads, as a full path
// with every link on the way followed by its text (also one that dangles); none when Text is
// empty, ".." follows a name that is not there, or the links loop or chain beyond what the
// system follows.
std::optional<std::string> ResolveLinkText(const std::string& Folder, const std::string& Text);

// True when Path is Base or lies below it (both full paths, as the host resolves them).
bool IsPathBelow(const std::string& Path, const std::string& Base);

// Writes the link entry Item as a symbolic link at Path (a full path below the archive's
// BaseDirectory whose folder exists). Its text must resolve below the base folder, else the
// entry fails and nothing is made; a file or link at Path is replaced, never followed.
void ExtractLinkItem(TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Path);

}  // namespace zipkit
