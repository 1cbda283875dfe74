// Loads arbitrary bytes as a ZIP archive, from a file (with two image volumes beside it, so that
// spanned sets are followed; once more keeping the directory as read) and from a memory stream,
// then walks the items. Every failure must
// be one of the engine's exceptions; crashes, hangs and sanitizer reports are findings.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "zip/zip_archive.h"

namespace {

using namespace zipkit;

std::string Folder() { return zipkit::fuzz::ScratchFolder().string(); }

using zipkit::fuzz::WriteFile;

void Walk(TAbZipArchive& archive) {
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    const TAbZipItem* item = archive.ZipItem(i);
    const std::string name = item->StoredName();
    archive.Items.IndexOfName(name);
    item->MatchesMask("*.*");
    item->ExtraData();
  }
  archive.ArchiveComment();
}

void Load(TAbZipArchive& archive) {
  try {
    archive.LoadCatalog();
  } catch (const Exception&) {
  }
  Walk(archive);
}

// With the directory kept as read: every record through one reused item, then the items made
// from it, which must be as many.
void LoadKept(TAbZipArchive& archive) {
  archive.KeepDirectory = true;
  try {
    archive.LoadCatalog();
  } catch (const Exception&) {
  }
  if (archive.Directory) {
    TAbZipItem item;
    for (int32_t i = 0; i < archive.Directory->Count(); ++i) {
      archive.Directory->Load(i, item);
      item.StoredName();
    }
    const int32_t count = archive.Directory->Count();
    archive.LoadDirectoryItems();
    if (archive.ItemCount() != count) std::abort();
  }
  Walk(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string base = Folder() + "/in";
  WriteFile(base + ".zip", data, size);
  // The halves of the input as the images of volumes 1 and 2 (.z01 and .z02).
  WriteFile(base + ".z01", data, size / 2);
  WriteFile(base + ".z02", data + size / 2, size - size / 2);

  {
    TAbZipArchive archive(base + ".zip", fmOpenRead | fmShareDenyNone);
    Load(archive);
  }
  {
    TAbZipArchive archive(base + ".zip", fmOpenRead | fmShareDenyNone);
    LoadKept(archive);
  }
  {
    TAbZipArchive archive(base + ".zip", fmOpenRead | fmShareDenyNone);
    auto memory = std::make_unique<TMemoryStream>();
    memory->WriteBuffer(data, static_cast<int32_t>(size));
    archive.Stream = std::move(memory);
    Load(archive);
  }
  return 0;
}
