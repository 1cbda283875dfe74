// The progress display of the command-line tool: the component's two meters (archive and
// item), painted into text canvases and drawn as one line on the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "meter/meter.h"
#include "meter/text_canvas.h"

namespace zipkit::cli {

class TerminalProgress {
 public:
  // Draws on Out only when Enabled (a terminal); otherwise the meters paint nowhere.
  TerminalProgress(std::FILE* Out, bool Enabled);
  ~TerminalProgress();

  TAbMeter& ArchiveMeter() { return archive_meter_; }
  TAbMeter& ItemMeter() { return item_meter_; }
  // The entry shown beside the bars.
  void SetCurrent(const std::string& Name);
  // The bytes of the whole job: with them the line also shows the percent done, the bytes done
  // of the total, the rate and the time left.
  void SetTotalBytes(uint64_t Total);
  // The entry of Size bytes whose item meter runs next; the one before it counts as done.
  void StartEntry(const std::string& Name, uint64_t Size);
  // Removes the line, so that a message can be printed in its place.
  void Clear();

 private:
  void Draw();
  std::string Figures();

  std::FILE* out_;
  bool enabled_;
  bool shown_ = false;
  std::string current_;
  uint64_t total_ = 0, finished_ = 0, entry_size_ = 0;
  uint8_t entry_percent_ = 0;  // the most the item meter showed for the entry
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  TAbMeter archive_meter_, item_meter_;
  TAbTextCanvas archive_canvas_, item_canvas_;
};

}  // namespace zipkit::cli
