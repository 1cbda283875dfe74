// zipkit add ARCHIVE - --name NAME: standard input stored as the entry NAME ("-" without
// --name). It is read to its end once, into a spool that spills to a swap file beyond a
// megabyte, and the entry is made from the spool when the archive is saved.
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/write_session.h"
#include "host/host.h"
#include "support/errors.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/virtual_memory_stream.h"
#include "zip/zip_names.h"

namespace zipkit::cli {

namespace {

std::unique_ptr<TStream> ReadStandardInput() {
  auto spool = std::make_unique<TAbVirtualMemoryStream>();
  spool->SwapFolder = FolderPart(TempFileName(host::TempDirectory(), false));
  std::vector<char> buffer(65536);
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
    if (n > 0) spool->WriteBuffer(buffer.data(), static_cast<int32_t>(n));
    if (n < buffer.size()) break;
  }
  if (std::ferror(stdin)) throw EReadError();
  spool->Seek(0, soFromBeginning);
  return spool;
}

}  // namespace

void AddStandardInput(WriteSession& Session, const std::string& Name) {
  TAbZipArchive& archive = Session.Archive();
  std::unique_ptr<TStream> data;
  try {
    data = ReadStandardInput();
  } catch (const std::exception& e) {
    Session.Fail("standard input", e.what());
    return;
  }
  auto item = std::make_unique<TAbZipItem>();
  SetZipItemName(*item, Name, archive.StoreUnixMetadata);
  TAbArchiveItem* added = item.get();
  const int32_t before = archive.ItemCount();
  archive.AddItem(std::move(item));  // a name held already is reported, and the item dropped
  if (archive.ItemCount() == before) return;
  added->PendingAction = iaAddFromStream;
  archive.SourceStream = data.get();
  Session.KeepSource(std::move(data));
}

}  // namespace zipkit::cli
