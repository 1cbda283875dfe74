/*
 * Draws one status line on a terminal: two meter bars rendered as text, figures for the whole job,
 * and the current entry name. The meters paint into text canvases, and their message hook redraws
 * the line, so each meter update repaints it. Callers set the job's byte total, then start each
 * entry with its size. Bytes done are the finished entries plus the item meter's share of the
 * current entry.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cinttypes>
#include <iterator>

#include "cli/printable.h"

namespace zipkit::cli {

namespace {
constexpr int32_t kBarColumns = 18;
constexpr size_t kNameColumns = 36;
}  // namespace

TerminalProgress::TerminalProgress(std::FILE* Out, bool Enabled)
    : out_(Out),
      enabled_(Enabled),
      archive_canvas_(archive_meter_.Width(), archive_meter_.Height()),
      item_canvas_(item_meter_.Width(), item_meter_.Height()) {
  // When disabled, the meters get no canvas and no hook, so nothing is ever drawn.
  if (!enabled_) return;
  archive_meter_.Canvas = &archive_canvas_;
  item_meter_.Canvas = &item_canvas_;
  archive_meter_.Paint(archive_canvas_);
  item_meter_.Paint(item_canvas_);
  archive_meter_.ProcessMessages = [this] { Draw(); };
  item_meter_.ProcessMessages = [this] { Draw(); };
}

TerminalProgress::~TerminalProgress() { Clear(); }

void TerminalProgress::SetCurrent(const std::string& Name) {
  current_ = Printable(Name);
  if (enabled_) Draw();
}

void TerminalProgress::SetTotalBytes(uint64_t Total) {
  total_ = Total;
  // Starts a new job: earlier counts are dropped and the rate is measured from now.
  finished_ = entry_size_ = 0;
  entry_percent_ = 0;
  start_ = std::chrono::steady_clock::now();
}

void TerminalProgress::StartEntry(const std::string& Name, uint64_t Size) {
  // The previous entry's whole size counts as finished, whether or not its meter reached 100%.
  finished_ += entry_size_;
  entry_size_ = Size;
  entry_percent_ = 0;
  SetCurrent(Name);
}

namespace {

// 1023 B, 12.5 kB, 3.2 MB, 1.1 GB.
std::string Bytes(double N) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  size_t unit = 0;
  while (N >= 1000 && unit + 1 < std::size(kUnits)) N /= 1000, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", N, kUnits[unit]);
  return text;
}

}  // namespace

// " 42% 1.2 MB/3.0 MB 4.1 MB/s 0:01 left", or "" without a total.
std::string TerminalProgress::Figures() {
  if (total_ == 0) return "";
  // The item meter shows 100% as an empty bar again: after progress, 0 means done.
  const auto position = static_cast<uint8_t>(item_meter_.Position());
  // The highest position seen is kept, so a meter that drops back does not move the figures
  // backwards.
  entry_percent_ = position == 0 && entry_percent_ > 0 ? 100 : std::max(entry_percent_, position);
  // For example, 1000 bytes finished plus 40% of a 500-byte entry make 1200 done, capped at the
  // total.
  const uint64_t done = std::min(total_, finished_ + entry_size_ * entry_percent_ / 100);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char text[128];
  int n = std::snprintf(text, sizeof text, " %" PRIu64 "%% %s/%s", done * 100 / total_,
                        Bytes(static_cast<double>(done)).c_str(),
                        Bytes(static_cast<double>(total_)).c_str());
  // The rate and time left are added only when the first part fit in the buffer.
  if (rate > 0 && n > 0 && static_cast<size_t>(n) < sizeof text) {
    // Seconds left are rounded to the nearest whole second; 75 prints as "1:15".
    const auto left = static_cast<uint64_t>(static_cast<double>(total_ - done) / rate + 0.5);
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                  " %s/s %" PRIu64 ":%02" PRIu64 " left", Bytes(rate).c_str(), left / 60,
                  left % 60);
  }
  return text;
}

void TerminalProgress::Draw() {
  std::string name = current_;
  // Long names keep their last 33 characters behind "...", for 36 columns in all.
  if (name.size() > kNameColumns) name = "..." + name.substr(name.size() - (kNameColumns - 3));
  // "\r" starts again at the line's first column, and "\x1b[K" erases whatever a longer earlier
  // line left behind.
  std::fprintf(out_, "\r%s %s%s %s\x1b[K",
               archive_canvas_.Text(kBarColumns, archive_meter_.UsedColor()).c_str(),
               item_canvas_.Text(kBarColumns, item_meter_.UsedColor()).c_str(), Figures().c_str(),
               name.c_str());
  std::fflush(out_);
  shown_ = true;
}

void TerminalProgress::Clear() {
  if (!shown_) return;
  std::fprintf(out_, "\r\x1b[K");
  std::fflush(out_);
  shown_ = false;
}

}  // namespace zipkit::cli
