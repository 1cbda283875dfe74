// What the reader and the writer share on their way into the engine: path spelling, the view
// of an item, failure texts, and the streams that adapt the standard library's.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/stream.h"
#include "support/errors.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"
#include "zipkit/entry.h"
#include "zipkit/error.h"

namespace zipkit::api {

// A path as the engine spells it ("\" between folders).
std::string EnginePath(std::string Path);

Entry EntryOf(const TAbZipItem& Item);

// Runs Work and rethrows whatever it throws as Error, keeping the message; with a name, the
// failure is that entry's. Entry is the name, or a function that makes it: a name that costs
// something to make is then made only for a failure.
template <typename N, typename F>
auto Guarded(const N& Entry, F&& Work) -> decltype(Work()) {
  try {
    return Work();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    std::string name;
    if constexpr (std::is_invocable_v<const N&>)
      name = Entry();
    else
      name = Entry;
    if (name.empty()) throw Error(e.what());
    throw Error(std::vector<Error::Failure>{{std::move(name), e.what()}});
  }
}

// Write-only stream over a std::ostream; it can only report where it is.
class TOstreamStream : public TStream {
 public:
  explicit TOstreamStream(std::ostream& Out) : out_(Out) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, uint16_t Origin) override;

 private:
  std::ostream& out_;
  int64_t position_ = 0;
};

// Opens the archive at Path (engine spelling) with Mode and loads it; Error when it cannot be.
// Nothing asks the user: disk requests are refused, and the archive is never saved unless
// Saving is set. Every item failure is added to Failures with the text of its exception. With
// KeepDirectory the directory is kept as read and the items wait (TAbZipArchive::KeepDirectory).
std::unique_ptr<TAbZipArchive> OpenArchive(const std::string& Path, uint16_t Mode,
                                           std::vector<Error::Failure>& Failures, bool Saving,
                                           bool KeepDirectory = false);

// The whole of In, read to its end.
std::string ReadAll(std::istream& In);

}  // namespace zipkit::api
