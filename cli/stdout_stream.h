// Standard output as the target of an extraction (extract -p): written front to back, never
// read or sought; a failed write is a short write, which the extraction reports.
#pragma once

#include <cstdio>

#include "host/stream.h"

namespace zipkit::cli {

class StdoutStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* Buffer, int32_t Count) override {
    const size_t n = Count > 0 ? std::fwrite(Buffer, 1, static_cast<size_t>(Count), stdout) : 0;
    written_ += static_cast<int64_t>(n);
    return static_cast<int32_t>(n);
  }
  // Only the position can be asked for (offset 0 from the current position or the end).
  int64_t Seek(int64_t Offset, uint16_t Origin) override {
    if (Offset == 0 && Origin != soFromBeginning) return written_;
    if (Offset == written_ && Origin == soFromBeginning) return written_;
    return -1;
  }

 private:
  int64_t written_ = 0;
};

}  // namespace zipkit::cli
