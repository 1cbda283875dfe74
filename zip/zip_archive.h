// TAbZipArchive: the archive specialised for ZIP files. Loading reads the end record and the
// central directory into TAbZipItems; extracting, testing and compressing one item is handed to
// hooks that the zip kit installs (the extraction driver, the compressor). Spanned sets (one
// archive cut into volumes on disks or image files) are read volume by volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive.h"
#include "zip/zip_directory.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"

namespace zipkit {

class TAbZipArchive;

enum TAbZipSupportedMethod : uint8_t {
  smStored = 0,
  smDeflated = 1,
  smBestMethod = 2,
  // Through the system's libraries; native builds only (elsewhere EAbZipUnsupported).
  smBzip2 = 3,
  smLzma = 4,
  smXz = 5,
  smZstd = 6,
};
// How new entries are encrypted when a password is set: the traditional cipher, or AES with a
// key of 128, 192 or 256 bits.
enum TAbZipEncryption : uint8_t { zeTraditional = 0, zeAes128 = 1, zeAes192 = 2, zeAes256 = 3 };
enum TAbZipDeflationOption : uint8_t {
  doInvalid = 0,
  doNormal = 1,
  doMaximum = 2,
  doFast = 3,
  doSuperFast = 4,
};

using TAbNeedPasswordEvent = std::function<void(TObject* Sender, std::string& NewPassword)>;
using TAbRequestDiskEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TAbRequestNthDiskEvent =
    std::function<void(TObject* Sender, uint8_t DiskNumber, bool& Abort)>;

// Hooks: one item of the archive to a file, to a stream (none: EAbBadStream), tested; one item
// compressed from its disk file or from an input stream into the output stream.
using TAbExtractHook =
    std::function<void(TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Name)>;
using TAbExtractToStreamHook =
    std::function<void(TAbZipArchive& Archive, TAbZipItem& Item, TStream* OutStream)>;
using TAbVerifyHook = std::function<void(TAbZipArchive& Archive, TAbZipItem& Item)>;
using TAbInsertHook =
    std::function<void(TAbZipArchive& Archive, TAbZipItem& Item, TStream& OutStream)>;
using TAbInsertFromStreamHook = std::function<void(TAbZipArchive& Archive, TAbZipItem& Item,
                                                   TStream& OutStream, TStream* InStream)>;
// The items the next extractions (KeepData) or tests take, in archive order.
using TAbPlanHook = std::function<void(TAbZipArchive& Archive, const std::vector<int32_t>& Indices,
                                       bool KeepData)>;

// What the hooks keep while they work ahead on other threads: entries compressed ahead for one
// save (the saver ends it when the save ends, whichever way), entries decoded ahead for the
// extractions or tests of a plan (PlanExtraction; ended by the next plan, a save or the archive's
// end).
class TAbWorkAhead {
 public:
  virtual ~TAbWorkAhead() = default;
};

class TAbZipArchive : public TAbArchive {
 public:
  TAbZipArchive(const std::string& FileName, uint16_t Mode);
  ~TAbZipArchive() override;

  // ---- The archive's operations ----
  std::unique_ptr<TAbArchiveItem> MakeItem(const std::string& FileName) override;
  // Through ExtractHook / ExtractToStreamHook / VerifyHook; EAbZipNoExtraction without one.
  void UnpackItemAt(int32_t Index, const std::string& OutName) override;
  void UnpackItemToStreamAt(int32_t Index, TStream* OutStream) override;
  void VerifyItemAt(int32_t Index) override;
  // Finds the end record, reads every central directory record into an item.
  void ReadCatalog() override;
  void WriteArchive() override;
  // DOS short name (DOSMode), no drive, no leading "\", soStripPath, soRemoveDots, "/".
  std::string NormalizeName(const std::string& Name) override;

  // Compress an item while saving, through InsertHook / InsertFromStreamHook (the latter with
  // SourceStream as input); EAbZipNoInsertion without one.
  void InsertItem(TAbZipItem& Item, TStream& OutStream);
  void InsertItemFromStream(TAbZipItem& Item, TStream& OutStream);

  // The items the next calls of ExtractByIndex (KeepData) or VerifyItemAt take: with
  // ExtractionThreads above 1 and a PlanHook, they are decoded ahead (files into staged files)
  // on workers while the calling thread asks, places, reports and checks them in order. Items
  // taken out of the plan's order, or not in it, are decoded as always.
  void PlanExtraction(const std::vector<int32_t>& Indices, bool KeepData) override;

  // ---- Spanned sets ----
  // Each request sets Abort false and fires its event, or without one shows a task-modal
  // OK / Cancel message (Cancel aborts).
  virtual void RequestLastDisk(bool& Abort);
  virtual void RequestNthDisk(uint8_t DiskNumber, bool& Abort);
  virtual void RequestBlankDisk(bool& Abort);
  // Closes Stream and opens volume Volume (-1: the last volume of the set) for reading as the
  // new Stream. Raises EAbUserAbort when a request is refused, EAbFileNotFound when an image is
  // missing, the stream's open error otherwise; the archive then holds no stream.
  void OpenSpannedVolume(int32_t Volume);
  // Closes Stream and creates volume Volume for writing as the new Stream.
  void CreateSpannedVolume(int32_t Volume);

  // ---- The directory kept as read ----
  // Set before loading: the directory is kept as read (Directory) instead of an item per
  // record, the items staying empty until LoadDirectoryItems. Spanned sets, and directories
  // that fail as one image, get their items at once.
  bool KeepDirectory = false;
  std::unique_ptr<TZipDirectory> Directory;
  // The items of Directory, which then goes; nothing when there is none.
  void LoadDirectoryItems();

  // ---- Item access and the comment ----
  // The item at Index; EListError outside the list.
  TAbZipItem* ZipItem(int32_t Index) const;
  // EndRecord's comment up to its first zero byte.
  std::string ArchiveComment() const;
  // Replaces the comment; a text that is not empty also sets Modified.
  void SetArchiveComment(const std::string& Value);
  // LocateEndRecord on Stream.
  int64_t FindEndRecord();

  TAbZipSupportedMethod CompressionMethodToUse = smBestMethod;
  // New entries of disk files record what Unix tools record (zip_unix_fields.h): made by Unix,
  // the file's mode in the high half of the attributes, an extended time stamp, and names that
  // are not plain ASCII in UTF-8. Off by default: entries then look as if made on DOS.
  bool StoreUnixMetadata = false;
  uint16_t CurrentDisk = 0;  // the volume Stream holds
  TAbZipDeflationOption DeflationOption = doNormal;
  // Threads that compress new entries while saving. 1: every entry on the calling thread, one
  // after the other. More: entries and the pieces of large ones are compressed on that many
  // workers, and written, reported and checked on the calling thread in archive order.
  int32_t CompressionThreads = 1;
  std::unique_ptr<TAbWorkAhead> InsertAhead;  // during a save only
  // Threads that decode planned entries (PlanExtraction): ExtractionThreads - 1 workers and the
  // calling thread; 1 decodes every entry on the calling thread at its turn.
  int32_t ExtractionThreads = 1;
  std::unique_ptr<TAbWorkAhead> ExtractAhead;  // the current plan's work
  TAbZipEncryption Encryption = zeTraditional;
  bool RemovableMedia = false;
  std::unique_ptr<TAbZipDirectoryFileFooter> EndRecord;
  bool SelfExtracting = false;  // Stream begins with "MZ"
  std::string Password;
  uint8_t PasswordRetries = 3;
  int64_t StubLength = 0;  // executable stub in front of the archive data
  // How the volumes of a spanned set on a fixed drive are named. Ours: volume 0 is the archive
  // file, volume n its image with extension .zNN. The split naming of other tools: volume n is
  // .z(n+1) and the archive file is the last volume (LastVolume). Chosen while loading.
  bool SplitNaming = false;
  uint16_t LastVolume = 0;
  // A new set cut into image files on a fixed drive takes the split naming: volume n is written
  // as .z(n+1) and the last one as the archive file. Off: our naming. Removable disks always
  // hold a file of the archive's name.
  bool WriteSplitSet = false;
  // Volume 0 of our naming when the archive was opened through its last image (BACKUP.Z03
  // gives BACKUP.ZIP); empty: the archive file.
  std::string FirstVolumeName;
  // The folders that extraction has made (full paths): a link found standing in one of them
  // later was not made by the user, and is never followed.
  std::unordered_set<std::string> ExtractedFolders;
  // Symbolic link entries (Unix mode S_IFLNK) become links on hosts that have them, when what
  // they point to lies below BaseDirectory (unzip/extract_link.h); off, and on Windows, they are
  // files holding the link's text. The links made are remembered (full paths): no later entry
  // is written through one. Callers that extract many entries make the links last.
  bool RestoreSymlinks = false;
  std::unordered_set<std::string> ExtractedLinks;

  TAbExtractHook ExtractHook;
  TAbExtractToStreamHook ExtractToStreamHook;
  TAbVerifyHook VerifyHook;
  TAbInsertHook InsertHook;
  TAbInsertFromStreamHook InsertFromStreamHook;
  TAbPlanHook PlanHook;

  TAbNeedPasswordEvent OnNeedPassword;
  TAbRequestDiskEvent OnRequestLastDisk;
  TAbRequestNthDiskEvent OnRequestNthDisk;
  TAbRequestDiskEvent OnRequestBlankDisk;

 protected:
  void StoreNewName(TAbArchiveItem* Item, const std::string& Name) override;

 private:
  // The file name of volume Volume when no handler names it.
  std::string VolumeFileName(int32_t Volume) const;
  void ReadDirectory(int64_t EndPosition, int64_t Shift);
  // ReadDirectory into Directory; false (the stream back where it was) when it cannot be.
  bool ReadDirectoryImage(int64_t EndPosition, int64_t Shift);
  // The progress after Count records, and the abort.
  void ReportRecordLoaded(int32_t Count);
};

}  // namespace zipkit
