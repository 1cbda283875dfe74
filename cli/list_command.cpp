/*
 * Prints the selected entries of an open archive in one of three forms: a fixed-width table, bare
 * names, or a JSON array with one object per entry. In verbose mode the table adds the checksum,
 * mode, made-by and entry comments. Entries are walked in archive order through the reader's item
 * callback and filtered by the selection. Their sizes are summed for the table's closing totals
 * line. Every name and comment goes through Printable before it reaches the terminal.
 */
#include "cli/list_command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/entry_text.h"
#include "cli/json.h"
#include "cli/printable.h"
#include "api/reader_access.h"
#include "zip/zip_unix_fields.h"

namespace zipkit::cli {

namespace {

// "72%": how much smaller the packed data is than the original.
std::string RatioText(uint64_t Unpacked, uint64_t Packed) {
  // A zero unpacked size would divide by zero, and data that grew shows as 0%. For example, 1000
  // bytes packed to 280 give 720 * 100 / 1000, which prints as "72%".
  if (Unpacked == 0 || Packed >= Unpacked) return "0%";
  return std::to_string((Unpacked - Packed) * 100 / Unpacked) + "%";
}

std::string NumberText(uint64_t Value) {
  // A uint64_t has at most 20 decimal digits, so 24 chars always hold it.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, Value).ptr;
  return std::string(digits, end);
}

// Text in a column Width wide (a wider text takes the room it needs), then the two spaces
// between columns.
void AppendField(std::string& Row, std::string_view Text, size_t Width, bool RightAligned) {
  // "Deflate" in width 8 gets one space of padding; width 0 adds none and leaves just the text and
  // the separator.
  const size_t pad = Text.size() < Width ? Width - Text.size() : 0;
  if (RightAligned) Row.append(pad, ' ');
  Row += Text;
  if (!RightAligned) Row.append(pad, ' ');
  Row += "  ";
}

// First leaves out the comma before the object. Each object starts on its own line, and a missing
// Unix mode prints as JSON null.
void PrintJsonEntry(const TAbZipItem& Item, const std::string& Name, bool First) {
  const std::optional<uint32_t> mode = UnixMode(Item);
  std::printf(
      "%s\n  {\"name\": %s, \"method\": %u, \"packed_size\": %llu, \"unpacked_size\": %llu, "
      "\"crc32\": %u, \"encrypted\": %s, \"date_time\": \"%s\", \"is_dir\": %s, \"mode\": %s, "
      "\"comment\": %s, \"time\": \"%s\"}",
      First ? "" : ",", JsonString(Name).c_str(), Item.Method(),
      static_cast<unsigned long long>(Item.PackedSize()),
      static_cast<unsigned long long>(Item.UnpackedSize()),
      Item.Checksum(), Item.Encrypted() ? "true" : "false", DosDateTimeText(Item).c_str(),
      IsFolderName(Name) ? "true" : "false", mode ? std::to_string(*mode).c_str() : "null",
      JsonString(EntryComment(Item)).c_str(), IsoTimeText(Item).c_str());
}

}  // namespace

void ListEntries(const Reader& R, const ReadOptions& Options, Selection& Selected) {
  // JSON takes precedence over quiet in the entry loop; the header and totals are printed only
  // when neither is set.
  const bool table = !Options.json && !Options.quiet;
  const bool verbose = Options.verbose;
  if (table && verbose) {
    const std::string comment = api::ReaderAccess::Comment(R);
    if (!comment.empty()) std::printf("%s\n\n", Printable(comment).c_str());
  }
  if (Options.json) std::printf("[");
  if (table) {
    std::printf(verbose ? "    Length  Method       Size  Ratio  Date       Time      CRC-32    "
                          "Mode        Made by   Name\n"
                          "----------  --------  --------  -----  ---------- --------  --------  "
                          "----------  --------  ----\n"
                        : "    Length  Method       Size  Ratio  Date       Time      Name\n"
                          "----------  --------  --------  -----  ---------- --------  ----\n");
  }
  uint64_t total_unpacked = 0, total_packed = 0;
  int32_t count = 0;
  // Kept outside the callback so that their buffers are reused from one entry to the next.
  std::string name, row;
  api::ReaderAccess::ForEachItem(R, [&](std::size_t, const TAbZipItem& item) {
    name = EntryName(item);
    if (!Selected.Selects(name)) return;
    const uint64_t unpacked = static_cast<uint64_t>(item.UnpackedSize());
    const uint64_t packed = static_cast<uint64_t>(item.PackedSize());
    // The totals count only selected entries, whatever the output form.
    total_unpacked += unpacked;
    total_packed += packed;
    if (Options.json) {
      PrintJsonEntry(item, name, count == 0);
    } else if (Options.quiet) {
      std::printf("%s\n", Printable(name).c_str());
    } else {
      // A trailing "*" marks an encrypted entry, as in "Deflate*".
      const std::string method = MethodName(item.Method()) + (item.Encrypted() ? "*" : "");
      // The row's fixed columns, "%10llu  %-8s  %8llu  %5s  %s  " put together without printf,
      // which took a third of the time of a long listing.
      row.clear();
      AppendField(row, NumberText(unpacked), 10, true);
      AppendField(row, method, 8, false);
      AppendField(row, NumberText(packed), 8, true);
      AppendField(row, RatioText(unpacked, packed), 5, true);
      AppendField(row, DosDateTimeText(item), 0, false);
      std::fwrite(row.data(), 1, row.size(), stdout);
      if (verbose)
        std::printf("%08x  %-10s  %-8s  ", item.Checksum(), ModeText(item).c_str(),
                    MadeByText(item.MadeByVersion()).c_str());
      std::printf("%s\n", Printable(name).c_str());
      const std::string comment = EntryComment(item);
      // The entry comment goes on a line of its own, indented by 90 spaces.
      if (verbose && !comment.empty()) std::printf("%90s%s\n", "", Printable(comment).c_str());
    }
    ++count;
  });
  // An empty array closes as "[]"; otherwise the last object gets its line break before "]".
  if (Options.json) std::printf("%s]\n", count ? "\n" : "");
  if (table) {
    // The totals line gives the ratio of the summed sizes, and says "entry" only when exactly one
    // was counted.
    std::printf("----------            --------  -----\n%10llu            %8llu  %5s  %d %s\n",
                static_cast<unsigned long long>(total_unpacked),
                static_cast<unsigned long long>(total_packed),
                RatioText(total_unpacked, total_packed).c_str(), count,
                count == 1 ? "entry" : "entries");
  }
}

}  // namespace zipkit::cli
