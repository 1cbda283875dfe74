/*
 * Converts the engine's archive items into the library's public view and sets up an engine archive
 * to run without asking anyone anything. Error builds a single message from a list of per-entry
 * failures. EntryOf unpacks an item's packed date, time and attribute fields into an Entry.
 * TOstreamStream lets the engine write into a std::ostream. OpenArchive opens the file, refuses
 * every disk prompt, sends item failures into the caller's vector and installs the extraction,
 * verification, planning and insertion hooks before it loads the directory.
 */
#include "api/engine_bridge.h"

#include <algorithm>
#include <iterator>

#include "compress/compress_item.h"
#include "host/host.h"
#include "unzip/decode_ahead.h"
#include "unzip/extract.h"
#include "zip/zip_unix_fields.h"

namespace zipkit {

namespace {

// For the failures {"a.txt", "bad CRC"} and {"b.txt", ...} the text is "a.txt: bad CRC (and 1
// more)".
std::string Summary(const std::vector<Error::Failure>& Failures) {
  if (Failures.empty()) return "no failure";
  std::string text = Failures.front().entry + ": " + Failures.front().message;
  if (Failures.size() > 1) text += " (and " + std::to_string(Failures.size() - 1) + " more)";
  return text;
}

}  // namespace

// The base class is always built before failures_ is, so Summary reads the vector before the move
// empties it.
Error::Error(std::vector<Failure> failures)
    : std::runtime_error(Summary(failures)), failures_(std::move(failures)) {}

namespace api {

namespace {

// Made-by hosts whose external attributes carry a Unix mode in their high half.
constexpr uint8_t kUnixHost = 3;
constexpr uint8_t kMacOsXHost = 19;
constexpr uint32_t kFolderAttribute = 0x10;

}  // namespace

// Each '/' becomes '\' and backslashes already present stay, so "a/b\c" gives "a\b\c".
std::string EnginePath(std::string Path) {
  for (char& c : Path)
    if (c == '/') c = '\\';
  return Path;
}

Entry EntryOf(const TAbZipItem& Item) {
  Entry e;
  e.name = EntryName(Item);
  // A negative size from the item is clamped to 0 before it is made unsigned.
  e.size = static_cast<uint64_t>(std::max<int64_t>(Item.UnpackedSize(), 0));
  e.compressed_size = static_cast<uint64_t>(std::max<int64_t>(Item.PackedSize(), 0));
  e.crc32 = Item.Checksum();
  e.method = Item.Method();
  const uint16_t date = Item.FileDate(), time = Item.FileTime();
  // This is the DOS packed layout. For example, time 0x6A0F gives hour 27151 >> 11 = 13, minute
  // (27151 >> 5) & 63 = 16, and second (15) * 2 = 30.
  e.modified = {1980 + (date >> 9), (date >> 5) & 15, date & 31,
                time >> 11,         (time >> 5) & 63, (time & 31) * 2};
  e.attributes = Item.Attributes();
  // The high byte of the made-by version names the host system.
  const uint8_t host = static_cast<uint8_t>(Item.MadeByVersion() >> 8);
  // For other hosts, mode stays 0.
  if (host == kUnixHost || host == kMacOsXHost) e.mode = e.attributes >> 16;
  // An entry counts as a folder when its name ends in either separator or when the DOS folder bit
  // is set in its attributes.
  e.is_folder = (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')) ||
                (e.attributes & kFolderAttribute) != 0;
  e.encrypted = Item.Encrypted();
  return e;
}

int32_t TOstreamStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  out_.write(static_cast<const char*>(Buffer), Count);
  if (!out_) return 0;  // a short write: the engine raises its write error
  // position_ counts only bytes that were written successfully; Seek compares against it.
  position_ += Count;
  return Count;
}

int64_t TOstreamStream::Seek(int64_t Offset, uint16_t Origin) {
  // Only asking where the end is, or moving to where it is already, can be done on a stream
  // that only writes.
  const int64_t target =
      Origin == soFromCurrent || Origin == soFromEnd ? position_ + Offset : Offset;
  // After 100 bytes, Seek(0, soFromCurrent), Seek(0, soFromEnd) and Seek(100, soFromBeginning) all
  // return 100, while Seek(0, soFromBeginning) throws.
  if (target != position_) throw Error("the output stream cannot seek");
  return position_;
}

std::unique_ptr<TAbZipArchive> OpenArchive(const std::string& Path, uint16_t Mode,
                                           std::vector<Error::Failure>& Failures, bool Saving,
                                           bool KeepDirectory) {
  // A failure while opening is rethrown as an Error that carries Path as its entry.
  auto archive = Guarded(Path, [&] { return std::make_unique<TAbZipArchive>(Path, Mode); });
  TAbZipArchive& a = *archive;
  a.KeepDirectory = KeepDirectory;
  // Each disk request is aborted, so a spanned archive fails instead of waiting for a prompt.
  a.OnRequestLastDisk = [](TObject*, bool& Abort) { Abort = true; };
  a.OnRequestNthDisk = [](TObject*, uint8_t, bool& Abort) { Abort = true; };
  a.OnRequestBlankDisk = [](TObject*, bool& Abort) { Abort = true; };
  a.OnConfirmSave = [Saving](TObject*, bool& Confirm) { Confirm = Saving; };
  // Each item failure comes with its message.
  a.OnProcessItemFailure = [&a, &Failures](TObject*, TAbArchiveItem* Item, TAbProcessType,
                                           TAbErrorClass, int32_t) {
    // FailureMessage holds text only while ReportItemFailure runs this callback. Failures is held
    // by reference and must outlive any work on the archive.
    Failures.push_back({Item->StoredName(), a.FailureMessage()});
  };
  a.ExtractHook = [](TAbZipArchive& A, TAbZipItem& I, const std::string& N) {
    ExtractZipItemToFile(A, I, N);
  };
  a.ExtractToStreamHook = [](TAbZipArchive& A, TAbZipItem& I, TStream* Out) {
    ExtractZipItemToStream(A, I, Out);
  };
  a.VerifyHook = [](TAbZipArchive& A, TAbZipItem& I) { VerifyZipItem(A, I); };
  a.PlanHook = PlanDecodeAhead;
  a.InsertHook = [](TAbZipArchive& A, TAbZipItem& I, TStream& Target) {
    CompressFileToItem(A, I, Target);
  };
  // A new archive has no file to read a directory from yet.
  if (Mode != fmCreate) Guarded(Path, [&] { a.LoadCatalog(); });
  return archive;
}

std::string ReadAll(std::istream& In) {
  std::string data{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  // Only bad() is an error here; hitting the end sets eof and fail, and that is expected.
  if (In.bad()) throw Error("the input stream failed");
  return data;
}

}  // namespace api
}  // namespace zipkit
