#include "zipkit/reader.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "api/engine_bridge.h"
#include "api/reader_access.h"
#include "host/host.h"
#include "support/file_system.h"
#include "unzip/extract.h"
#include "zip/zip_unix_fields.h"
#include "zipkit/error.h"

namespace zipkit {

using api::Guarded;

struct Reader::Impl {
  std::unique_ptr<TAbZipArchive> archive;  // loaded with its directory kept as read
  std::optional<std::vector<Entry>> entries;  // made when first asked for
  std::vector<Error::Failure> failures;

  std::size_t Count() const {
    const int32_t n = archive->Directory ? archive->Directory->Count() : archive->ItemCount();
    return static_cast<std::size_t>(n);
  }

  // The archive's item at Index; the items are made when the first one is asked for.
  TAbZipItem& Item(std::size_t Index) {
    if (Index >= Count())
      throw Error("no entry " + std::to_string(Index) + " in " + std::to_string(Count()));
    archive->LoadDirectoryItems();
    return *archive->ZipItem(static_cast<int32_t>(Index));
  }

  // Visit(index, item) for every entry in archive order, through one reused item while the
  // directory is kept as read.
  template <typename F>
  void ForEachItem(F&& Visit) const {
    if (archive->Directory) {
      TAbZipItem item;
      for (int32_t i = 0; i < archive->Directory->Count(); ++i) {
        archive->Directory->Load(i, item);
        Visit(static_cast<std::size_t>(i), static_cast<const TAbZipItem&>(item));
      }
      return;
    }
    for (int32_t i = 0; i < archive->ItemCount(); ++i)
      Visit(static_cast<std::size_t>(i), static_cast<const TAbZipItem&>(*archive->ZipItem(i)));
  }

  const std::vector<Entry>& Entries() {
    if (!entries) {
      entries.emplace();
      entries->reserve(Count());
      ForEachItem([this](std::size_t, const TAbZipItem& Item) {
        entries->push_back(api::EntryOf(Item));
      });
    }
    return *entries;
  }

  std::string Name(std::size_t Index) { return EntryName(Item(Index)); }

  void Decode(std::size_t Index, TStream& Out) {
    TAbZipItem& item = Item(Index);
    Guarded([&] { return EntryName(item); }, [&] {
      archive->CurrentItem = &item;
      archive->UnpackItemToStreamAt(static_cast<int32_t>(Index), &Out);
    });
  }

  // The folder extraction goes to, as the engine spells it.
  static std::string Base(const std::string& Folder) {
    return host::ExpandFileName(api::EnginePath(Folder));
  }

  // The folder extraction goes to, made when missing. Made once for a run of calls: should it
  // go meanwhile, extraction makes the folders below it again, this one with them.
  std::string Target(const std::string& Folder) {
    const std::string base = Base(Folder);
    if (base == target) return base;
    Guarded(Folder, [&] {
      MakeFolderPath(base);
      archive->SetBaseDirectory(base);
    });
    target = base;
    return base;
  }
  std::string target;  // the folder Target made last

  // One entry below Base; a failure is added to failures.
  void ExtractOne(std::size_t Index, const std::string& Base, bool KeepPaths) {
    const Entry& entry = Entries()[Index];
    if (entry.is_folder) {
      const std::string rel = SafeRelativePath(entry.name);
      if (!KeepPaths || rel.empty()) return;
      try {
        MakeFolderPath(Base + "\\" + rel);
      } catch (const std::exception& e) {
        failures.push_back({entry.name, e.what()});
      }
      return;
    }
    if (!Item(Index).MatchesMask("*.*")) {  // no file part to name a file after
      failures.push_back({entry.name, "The entry has no file name"});
      return;
    }
    archive->ExtractOptions = KeepPaths ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                        : TAbExtractOptions{eoCreateDirs};
    Guarded(entry.name, [&] { archive->ExtractByIndex(static_cast<int32_t>(Index), entry.name); });
  }

  void ThrowFailures() {
    if (failures.empty()) return;
    std::vector<Error::Failure> all;
    all.swap(failures);
    throw Error(std::move(all));
  }
};

Reader::Reader(const std::string& path, const std::string& password) : impl_(new Impl) {
  const std::string name = api::EnginePath(path);
  // Opening never creates: a missing file is an error, not a new archive.
  if (!host::FileExists(name)) throw Error({{path, EAbFileNotFound().what()}});
  impl_->archive = api::OpenArchive(name, fmOpenRead | fmShareDenyNone, impl_->failures, false,
                                    /*KeepDirectory=*/true);
  impl_->archive->Password = password;
}

Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

const std::vector<Entry>& Reader::entries() const { return impl_->Entries(); }

std::optional<std::size_t> Reader::find(const std::string& name) const {
  impl_->archive->LoadDirectoryItems();
  const int32_t index = impl_->archive->Items.IndexOfName(name);
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

std::vector<std::uint8_t> Reader::read(std::size_t index) {
  TMemoryStream out;
  impl_->Decode(index, out);
  const int64_t size = out.Size();
  return std::vector<std::uint8_t>(out.Memory(), out.Memory() + size);
}

std::vector<std::uint8_t> Reader::read(const std::string& name) {
  const std::optional<std::size_t> index = find(name);
  if (!index) throw Error(name + ": no such entry");
  return read(*index);
}

void Reader::read(std::size_t index, std::ostream& out) {
  api::TOstreamStream stream(out);
  impl_->Decode(index, stream);
}

void Reader::test(std::size_t index) {
  TAbZipItem& item = impl_->Item(index);
  Guarded([&] { return EntryName(item); }, [&] {
    impl_->archive->CurrentItem = &item;
    impl_->archive->VerifyItemAt(static_cast<int32_t>(index));
  });
}

void Reader::extract(std::size_t index, const std::string& folder, bool keep_paths) {
  impl_->Item(index);
  const std::string base = impl_->Target(folder);
  impl_->ExtractOne(index, base, keep_paths);
  impl_->ThrowFailures();
}

void Reader::extract_all(const std::string& folder, bool keep_paths) {
  const std::string base = impl_->Target(folder);
  // Links last, so that no file is written through one; the files before them decoded ahead.
  std::vector<std::size_t> files;
  const std::vector<Entry>& entries = impl_->Entries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].is_folder && !IsSymbolicLinkEntry(impl_->Item(i))) files.push_back(i);
  plan(files, true);
  for (const bool links : {false, true})
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (IsSymbolicLinkEntry(impl_->Item(i)) == links) impl_->ExtractOne(i, base, keep_paths);
  impl_->ThrowFailures();
}

void Reader::set_password(const std::string& password) { impl_->archive->Password = password; }

void Reader::set_restore_links(bool on) { impl_->archive->RestoreSymlinks = on; }

void Reader::set_threads(unsigned threads) {
  impl_->archive->ExtractionThreads =
      threads < 1 ? 1 : static_cast<int32_t>(std::min(threads, 256u));
}

void Reader::plan(const std::vector<std::size_t>& indices, bool extracting) {
  std::vector<int32_t> items;
  items.reserve(indices.size());
  for (const std::size_t index : indices)
    if (index < impl_->Count()) items.push_back(static_cast<int32_t>(index));
  impl_->archive->LoadDirectoryItems();
  impl_->archive->PlanExtraction(items, extracting);
}

namespace api {

TAbZipArchive& ReaderAccess::Archive(Reader& R) {
  R.impl_->archive->LoadDirectoryItems();
  return *R.impl_->archive;
}

std::string ReaderAccess::Comment(const Reader& R) { return R.impl_->archive->ArchiveComment(); }

void ReaderAccess::ForEachItem(const Reader& R,
                               const std::function<void(std::size_t, const TAbZipItem&)>& Visit) {
  R.impl_->ForEachItem(Visit);
}

std::string ReaderAccess::TargetPath(const Reader& R, std::size_t Index, const std::string& Folder,
                                     bool KeepPaths) {
  return ExtractTarget(Reader::Impl::Base(Folder), R.impl_->Name(Index), KeepPaths);
}

}  // namespace api
}  // namespace zipkit
