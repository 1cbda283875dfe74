/*
 * Implements the component chain that owns one TAbZipArchive and mirrors its settings into it.
 * Assigning a file name goes through Reopen: the old archive is committed and destroyed, a new one
 * is opened or created, ConfigureArchive copies the stored settings level by level (each override
 * calls its base first) and installs lambdas that lead the archive's callbacks to the component's
 * handlers, then the catalog is loaded and OnChange fires. Setters store a value in the component
 * and, through SetProperty, push it to the archive while one is open. Handlers drive the meters
 * and pass the component, not the archive, as Sender.
 */
#include "zipkit/zip_kit.h"

#include "host/host.h"
#include "unzip/decode_ahead.h"
#include "unzip/extract.h"

namespace zipkit {

// ---- TAbBaseBrowser -----------------------------------------------------------------------

TAbBaseBrowser::TAbBaseBrowser() = default;

// FArchive is a unique_ptr, so the archive is destroyed here without Commit.
TAbBaseBrowser::~TAbBaseBrowser() = default;

// Abort is cleared before the event so only the user's handler can stop the work; the meter shows
// the percentage first.
void TAbBaseBrowser::HandleItemProgress(TObject*, TAbArchiveItem* Item, uint8_t Progress,
                                        bool& Abort) {
  Abort = false;
  if (ItemProgressMeter) ItemProgressMeter->ShowPercent(Progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, Item, Progress, Abort);
}

void TAbBaseBrowser::HandleArchiveProgress(TObject*, uint8_t Progress, bool& Abort) {
  Abort = false;
  if (ArchiveProgressMeter) ArchiveProgressMeter->ShowPercent(Progress);
  if (OnArchiveProgress) OnArchiveProgress(this, Progress, Abort);
}

void TAbBaseBrowser::NotifyChange() {
  if (OnChange) OnChange(this);
}

// Confirm defaults to true, so without a handler every item is processed; the item meter is reset
// so each item's progress starts from zero.
void TAbBaseBrowser::HandleConfirmItem(TObject*, TAbArchiveItem* Item,
                                       TAbProcessType ProcessType, bool& Confirm) {
  Confirm = true;
  if (ItemProgressMeter) ItemProgressMeter->ResetMeter();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, Item, ProcessType, Confirm);
}

void TAbBaseBrowser::HandleLoaded(TObject*) {
  if (OnLoad) OnLoad(this);
}

void TAbBaseBrowser::HandleItemFailure(TObject*, TAbArchiveItem* Item,
                                       TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                       int32_t ErrorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, Item, ProcessType, ErrorClass, ErrorCode);
}

// The meters are cleared even when no archive is open; the setters below read the component's
// stored fields, so values set before opening reach the new archive.
void TAbBaseBrowser::ConfigureArchive() {
  ClearMeters();
  TAbZipArchive* archive = FArchive.get();
  if (!archive) return;
  archive->SetSpanningThreshold(FSpanningThreshold);
  archive->LogFile = FLogFile;
  archive->SetLogging(FLogging);
  archive->TempDirectory = FTempDirectory;
  // Replaces the archive's default folder (the program's) with the component's.
  SetBaseDirectory(FBaseDirectory);
  // Each lambda captures this and the archive is a member of this component, so the handlers are
  // reached only while both exist; the archive's Sender is dropped in favour of the component.
  archive->OnArchiveProgress = [this](TObject* Sender, uint8_t Progress, bool& Abort) {
    HandleArchiveProgress(Sender, Progress, Abort);
  };
  archive->OnArchiveItemProgress = [this](TObject* Sender, TAbArchiveItem* Item,
                                          uint8_t Progress, bool& Abort) {
    HandleItemProgress(Sender, Item, Progress, Abort);
  };
  archive->OnConfirmProcessItem = [this](TObject* Sender, TAbArchiveItem* Item,
                                         TAbProcessType ProcessType, bool& Confirm) {
    HandleConfirmItem(Sender, Item, ProcessType, Confirm);
  };
  archive->OnLoad = [this](TObject* Sender) { HandleLoaded(Sender); };
  archive->OnProcessItemFailure = [this](TObject* Sender, TAbArchiveItem* Item,
                                         TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                         int32_t ErrorCode) {
    HandleItemFailure(Sender, Item, ProcessType, ErrorClass, ErrorCode);
  };
  // Passed as stored rather than wrapped, so the archive calls the user's handler directly.
  archive->OnRequestImage = FOnRequestImage;
}

// Goes through the virtual SetFileName, which commits and closes; with no name set nothing runs,
// so repeated calls fire no OnChange.
void TAbBaseBrowser::CloseFile() {
  if (!FFileName.empty()) SetFileName("");
}

void TAbBaseBrowser::ClearMeters() {
  if (ArchiveProgressMeter) ArchiveProgressMeter->ResetMeter();
  if (ItemProgressMeter) ItemProgressMeter->ResetMeter();
}

// The base clears Loading before OnChange fires, so handlers see a finished component.
void TAbBaseBrowser::Loaded() {
  TAbBaseComponent::Loaded();
  NotifyChange();
}

// Both meters are checked separately, since one meter may have been assigned to both roles.
void TAbBaseBrowser::Notification(TObject* Component, TOperation Operation) {
  TAbBaseComponent::Notification(Component, Operation);
  if (Operation != opRemove) return;
  if (Component == ArchiveProgressMeter) ArchiveProgressMeter = nullptr;
  if (Component == ItemProgressMeter) ItemProgressMeter = nullptr;
}

// The field is assigned only after the archive accepts the value, so a throwing setter leaves both
// the archive and FBaseDirectory unchanged; otherwise the archive's normalized form is kept.
void TAbBaseBrowser::SetBaseDirectory(const std::string& Value) {
  if (FArchive) {
    FArchive->SetBaseDirectory(Value);  // may raise; the old value stays then
    FBaseDirectory = FArchive->BaseDirectory();
  } else {
    FBaseDirectory = Value;
  }
}

// In the designer only the name is kept; elsewhere a non-empty name turns logging on and an empty
// one turns it off.
void TAbBaseBrowser::SetLogFile(const std::string& Value) {
  FLogFile = Value;
  if (Designing) return;
  if (FArchive) FArchive->LogFile = Value;
  SetLogging(!Value.empty());
}

void TAbBaseBrowser::SetLogging(bool Value) {
  FLogging = Value;
  if (Designing) return;
  if (FArchive) FArchive->SetLogging(Value);
}

// The archive exposes this as a setter method rather than a field, so SetProperty's member pointer
// cannot be used.
void TAbBaseBrowser::SetSpanningThreshold(int32_t Value) {
  FSpanningThreshold = Value;
  if (FArchive) FArchive->SetSpanningThreshold(Value);
}

void TAbBaseBrowser::SetTempDirectory(const std::string& Value) {
  SetProperty(FTempDirectory, Value, &TAbZipArchive::TempDirectory);
}

void TAbBaseBrowser::SetOnRequestImage(TAbRequestImageEvent Value) {
  SetProperty(FOnRequestImage, std::move(Value), &TAbZipArchive::OnRequestImage);
}

// ---- TAbCustomZipBrowser ------------------------------------------------------------------

void TAbCustomZipBrowser::Reopen(const std::string& Value, uint16_t Mode, bool Create) {
  // The name is kept even in the designer, where no archive is ever opened.
  FFileName = Value;
  if (Designing) return;
  // The old archive is destroyed before any new one is made, so two archives never hold the same
  // file when a name is reassigned.
  if (FArchive) {
    // The old archive's changes are lost when they cannot be written.
    try {
      FArchive->Commit();
    } catch (...) {
    }
    FArchive.reset();
  }
  // An empty name only closes, yet still reports a change.
  if (Value.empty()) {
    NotifyChange();
    return;
  }
  // ConfigureArchive runs before LoadCatalog so that load progress and OnLoad already reach the
  // component's handlers; a throwing load skips the NotifyChange below.
  if (host::FileExists(Value)) {
    FArchive = std::make_unique<TAbZipArchive>(Value, Mode);
    ConfigureArchive();
    FArchive->LoadCatalog();  // a failed load leaves the archive attached
  } else if (Create) {
    FArchive = std::make_unique<TAbZipArchive>(Value, fmCreate);
    ConfigureArchive();
  }
  NotifyChange();
}

void TAbCustomZipBrowser::SetFileName(const std::string& Value) {
  Reopen(Value, fmOpenRead | fmShareDenyNone, false);
}

// Password and disk-request events are added after the base wiring; each level's override repeats
// this pattern.
void TAbCustomZipBrowser::ConfigureArchive() {
  TAbBaseBrowser::ConfigureArchive();
  if (!FArchive) return;
  FArchive->Password = FPassword;
  FArchive->OnRequestLastDisk = FOnRequestLastDisk;
  FArchive->OnRequestNthDisk = FOnRequestNthDisk;
}

// Returns nullptr without an archive; the index range is whatever the archive accepts.
TAbZipItem* TAbCustomZipBrowser::ItemAtIndex(int32_t Index) {
  return FArchive ? FArchive->ZipItem(Index) : nullptr;
}

void TAbCustomZipBrowser::WriteArchiveComment(const std::string&) {}

void TAbCustomZipBrowser::SetPassword(const std::string& Value) {
  SetProperty(FPassword, Value, &TAbZipArchive::Password);
}

void TAbCustomZipBrowser::SetOnRequestLastDisk(TAbRequestDiskEvent Value) {
  SetProperty(FOnRequestLastDisk, std::move(Value), &TAbZipArchive::OnRequestLastDisk);
}

void TAbCustomZipBrowser::SetOnRequestNthDisk(TAbRequestNthDiskEvent Value) {
  SetProperty(FOnRequestNthDisk, std::move(Value), &TAbZipArchive::OnRequestNthDisk);
}

// ---- TAbCustomZipper ----------------------------------------------------------------------

TAbCustomZipper::TAbCustomZipper() : FStoreOptions{soStripDrive, soRemoveDots} {}

void TAbCustomZipper::SetFileName(const std::string& Value) {
  Reopen(Value, fmOpenReadWrite | fmShareDenyWrite, true);
}

// The insert hooks are installed last, after every writing setting is on the archive.
void TAbCustomZipper::ConfigureArchive() {
  TAbCustomZipBrowser::ConfigureArchive();
  if (!FArchive) return;
  FArchive->AutoSave = FAutoSave;
  FArchive->CompressionMethodToUse = FCompressionMethodToUse;
  FArchive->DeflationOption = FDeflationOption;
  FArchive->Encryption = FEncryption;
  FArchive->CompressionThreads = FCompressionThreads;
  FArchive->DOSMode = FDOSMode;
  FArchive->StoreOptions = FStoreOptions;
  FArchive->OnConfirmSave = [this](TObject* Sender, bool& Confirm) {
    HandleConfirmSave(Sender, Confirm);
  };
  FArchive->OnRequestBlankDisk = FOnRequestBlankDisk;
  FArchive->OnSave = [this](TObject* Sender) { HandleSaved(Sender); };
  InstallInsertHooks();
}

void TAbCustomZipper::WriteArchiveComment(const std::string& Text) {
  if (!FArchive) throw EAbNoArchive();
  FArchive->SetArchiveComment(Text);
}

// Confirm defaults to true, so without a handler every save goes ahead.
void TAbCustomZipper::HandleConfirmSave(TObject*, bool& Confirm) {
  Confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, Confirm);
}

void TAbCustomZipper::HandleSaved(TObject*) {
  if (OnSave) OnSave(this);
}

void TAbCustomZipper::SetAutoSave(bool Value) {
  SetProperty(FAutoSave, Value, &TAbZipArchive::AutoSave);
}

void TAbCustomZipper::SetCompressionMethodToUse(TAbZipSupportedMethod Value) {
  SetProperty(FCompressionMethodToUse, Value, &TAbZipArchive::CompressionMethodToUse);
}

// Counts below one become one, so 0 or -3 both give a single compressing thread.
void TAbCustomZipper::SetCompressionThreads(int32_t Value) {
  SetProperty(FCompressionThreads, Value < 1 ? 1 : Value, &TAbZipArchive::CompressionThreads);
}

void TAbCustomZipper::SetDeflationOption(TAbZipDeflationOption Value) {
  SetProperty(FDeflationOption, Value, &TAbZipArchive::DeflationOption);
}

void TAbCustomZipper::SetEncryption(TAbZipEncryption Value) {
  SetProperty(FEncryption, Value, &TAbZipArchive::Encryption);
}

void TAbCustomZipper::SetDOSMode(bool Value) {
  SetProperty(FDOSMode, Value, &TAbZipArchive::DOSMode);
}

void TAbCustomZipper::SetStoreOptions(TAbStoreOptions Value) {
  SetProperty(FStoreOptions, Value, &TAbZipArchive::StoreOptions);
}

void TAbCustomZipper::SetOnRequestBlankDisk(TAbRequestDiskEvent Value) {
  SetProperty(FOnRequestBlankDisk, std::move(Value), &TAbZipArchive::OnRequestBlankDisk);
}

// ---- TAbCustomZipKit ----------------------------------------------------------------------

TAbCustomZipKit::TAbCustomZipKit() : FExtractOptions{eoCreateDirs} {}

// The extraction hooks capture nothing and take the archive and item as arguments, leading
// straight into the unzip functions.
void TAbCustomZipKit::ConfigureArchive() {
  TAbCustomZipper::ConfigureArchive();
  if (!FArchive) return;
  FArchive->ExtractOptions = FExtractOptions;
  FArchive->PasswordRetries = FPasswordRetries;
  FArchive->ExtractionThreads = FExtractionThreads;
  FArchive->PlanHook = PlanDecodeAhead;
  // Name is passed by reference, so a handler may change the target name as well as refuse it.
  FArchive->OnConfirmOverwrite = [this](std::string& Name, bool& Confirm) {
    HandleConfirmOverwrite(Name, Confirm);
  };
  FArchive->OnNeedPassword = [this](TObject* Sender, std::string& NewPassword) {
    HandleNeedPassword(Sender, NewPassword);
  };
  FArchive->ExtractHook = [](TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Name) {
    ExtractZipItemToFile(Archive, Item, Name);
  };
  FArchive->ExtractToStreamHook = [](TAbZipArchive& Archive, TAbZipItem& Item, TStream* Out) {
    ExtractZipItemToStream(Archive, Item, Out);
  };
  FArchive->VerifyHook = [](TAbZipArchive& Archive, TAbZipItem& Item) {
    VerifyZipItem(Archive, Item);
  };
}

void TAbCustomZipKit::HandleConfirmOverwrite(std::string& Name, bool& Confirm) {
  Confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(Name, Confirm);
}

// Without a handler NewPassword is left as the archive passed it and the component's password is
// not changed.
void TAbCustomZipKit::HandleNeedPassword(TObject*, std::string& NewPassword) {
  if (!OnNeedPassword) return;
  OnNeedPassword(this, NewPassword);
  FPassword = NewPassword;  // the archive's copy is not touched here
}

void TAbCustomZipKit::ExtractMatching(const std::string& Mask) {
  if (!FArchive) throw EAbNoArchive();
  FArchive->ExtractMatching(Mask);
}

void TAbCustomZipKit::SetExtractOptions(TAbExtractOptions Value) {
  SetProperty(FExtractOptions, Value, &TAbZipArchive::ExtractOptions);
}

void TAbCustomZipKit::SetPasswordRetries(uint8_t Value) {
  SetProperty(FPasswordRetries, Value, &TAbZipArchive::PasswordRetries);
}

// Counts below one become one, as with CompressionThreads.
void TAbCustomZipKit::SetExtractionThreads(int32_t Value) {
  SetProperty(FExtractionThreads, Value < 1 ? 1 : Value, &TAbZipArchive::ExtractionThreads);
}

}  // namespace zipkit
