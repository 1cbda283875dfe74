/*
 * Collects additions and removals in an engine archive and writes them only when save is called.
 * Impl keeps the engine path, whether the file was created by this Writer, the archive (opened
 * with saving allowed), the failures collected by the archive's item-failure hook, and the
 * in-memory data of entries added from memory, keyed by their item. The constructor installs an
 * insertion hook, so that at commit time each item added from memory is compressed from its stored
 * source. The destructor deletes a created file that was never saved.
 */
#include "zipkit/writer.h"

#include <algorithm>
#include <istream>
#include <map>

#include "api/engine_bridge.h"
#include "compress/compress_item.h"
#include "host/host.h"
#include "zip/zip_names.h"
#include "zipkit/error.h"

namespace zipkit {

using api::Guarded;

namespace {

// Compression levels 1 to 9 onto the compressor's four settings.
TAbZipDeflationOption OptionForLevel(int Level) {
  // Level 0 also arrives here and gets doSuperFast, but set_level stores such entries, so the
  // option is not used. Level 6 maps to doNormal and level 9 to doMaximum.
  if (Level <= 2) return doSuperFast;
  if (Level <= 4) return doFast;
  if (Level <= 8) return doNormal;
  return doMaximum;
}

}  // namespace

struct Writer::Impl {
  std::string path;
  // Controls two things: whether the destructor deletes the file, and whether the first save is
  // forced to write.
  bool created = false;  // the file is ours until the first save
  bool saved = false;
  std::unique_ptr<TAbZipArchive> archive;
  // Filled by the hook that OpenArchive installs, then emptied by ThrowFailures.
  std::vector<Error::Failure> failures;
  // The data of entries added from memory, by item, until they are saved.
  std::map<const TAbArchiveItem*, std::unique_ptr<TMemoryStream>> sources;

  TAbArchiveItem& Named(const std::string& Name) {
    const int32_t index = archive->Items.IndexOfName(Name);
    // An entry already marked for deletion counts as missing, so removing the same name twice
    // throws on the second call.
    if (index < 0 || archive->Items.ItemAt(index)->PendingAction == iaDelete)
      throw Error(Name + ": no such entry");
    return *archive->Items.ItemAt(index);
  }

  // A new item under Name; DiskName is the file it comes from, if any.
  TAbArchiveItem& Add(const std::string& Name, const std::string& DiskName) {
    std::string name = Name;
    // Backslashes become '/', so "docs\a.txt" is stored as "docs/a.txt".
    for (char& c : name)
      if (c == '\\') c = '/';
    if (name.empty()) throw Error("an entry needs a name");
    auto item = std::make_unique<TAbZipItem>();
    // New entries default to method 8, deflated.
    item->SetMethod(8);
    item->DiskName = DiskName;
    SetZipItemName(*item, name);
    // The pointer is taken before the item is moved into the archive, which owns it from then on.
    TAbArchiveItem* added = item.get();
    Guarded(name, [&] { archive->AddItem(std::move(item)); });
    // AddItem reports a duplicate name through the failure hook rather than throwing, so the Error
    // is raised here, before the item is returned.
    ThrowFailures();  // a name held already
    return *added;
  }

  void ThrowFailures() {
    if (failures.empty()) return;
    std::vector<Error::Failure> all;
    all.swap(failures);
    throw Error(std::move(all));
  }
};

Writer::Writer(const std::string& path) : impl_(new Impl) {
  impl_->path = api::EnginePath(path);
  impl_->created = !host::FileExists(impl_->path);
  impl_->archive = api::OpenArchive(impl_->path,
                                    impl_->created ? fmCreate : fmOpenReadWrite | fmShareDenyWrite,
                                    impl_->failures, true);
  TAbZipArchive& a = *impl_->archive;
  // Stored names lose their drive and any leading "..".
  a.StoreOptions = {soStripDrive, soRemoveDots};
  // An empty base directory skips the existence check; disk names from add_file are already full
  // paths.
  a.SetBaseDirectory("");
  a.InsertFromStreamHook = [this](TAbZipArchive& A, TAbZipItem& Item, TStream& Target, TStream*) {
    const auto source = impl_->sources.find(&Item);
    // An item with no memory source was not added through add(), so it cannot be inserted from a
    // stream.
    if (source == impl_->sources.end()) throw EAbZipNoInsertion();
    CompressStreamToItem(A, Item, Target, *source->second);
  };
}

Writer::~Writer() {
  if (!impl_) return;
  const bool discard = impl_->created && !impl_->saved;
  // The archive, and its file stream with it, is closed before a discarded file is deleted.
  impl_->archive.reset();
  if (discard) host::DeleteFile(impl_->path);
}

Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

void Writer::set_level(int level) {
  if (level < 0 || level > 9) throw Error("level " + std::to_string(level) + " is not 0 to 9");
  // Level 0 stores entries; any other level lets the engine choose the method, using the deflation
  // option set below.
  impl_->archive->CompressionMethodToUse = level == 0 ? smStored : smBestMethod;
  impl_->archive->DeflationOption = OptionForLevel(level);
}

void Writer::set_password(const std::string& password) { impl_->archive->Password = password; }

void Writer::add_file(const std::string& name, const std::string& file) {
  const std::string disk = host::ExpandFileName(api::EnginePath(file));
  // The file is checked for existence only now; its contents are read at save.
  if (!host::FileExists(disk)) throw Error(file + ": " + EAbFileNotFound().what());
  impl_->Add(name, disk);
}

void Writer::add(const std::string& name, std::string_view data) {
  auto source = std::make_unique<TMemoryStream>();
  // A single write moves less than 2 GiB.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  for (std::size_t done = 0; done < data.size(); done += kPiece) {
    const std::size_t n = std::min(kPiece, data.size() - done);
    source->WriteBuffer(data.data() + done, static_cast<int32_t>(n));
  }
  TAbArchiveItem& item = impl_->Add(name, "");
  // This action sends the item through InsertFromStreamHook, which looks up the source keyed
  // below.
  item.PendingAction = iaAddFromStream;
  impl_->sources[&item] = std::move(source);
}

void Writer::add(const std::string& name, std::istream& in) { add(name, api::ReadAll(in)); }

void Writer::remove(const std::string& name) {
  TAbArchiveItem& item = impl_->Named(name);
  Guarded(name, [&] { impl_->archive->DeleteItem(&item); });
}

void Writer::save() {
  // A new archive is written even when it holds nothing.
  if (impl_->created && !impl_->saved) impl_->archive->Modified = true;
  // Items that cannot be written are reported into failures through the hook instead of stopping
  // the commit.
  Guarded(impl_->path, [&] { impl_->archive->Commit(); });
  // saved is set before any failures are thrown, so the destructor keeps the file even when some
  // entries were left out.
  impl_->saved = true;
  impl_->sources.clear();
  impl_->ThrowFailures();
}

}  // namespace zipkit
