#include "compress/parallel_insert.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "compress/deflate.h"
#include "compress/deflate_levels.h"
#include "compress/entry_data.h"
#include "compress/zip_helper.h"
#include "support/crc32.h"
#include "support/errors.h"
#include "support/paths.h"
#include "support/worker_pool.h"
#include "zip/zip_unix_fields.h"

namespace zipkit {

namespace {

constexpr int32_t kPieceSize = 1 << 20;
// What a piece's matches may reach back into: the whole deflate window.
constexpr uint32_t kHistorySize = 32768;
// Bytes read and not yet written, per worker (the pieces being compressed and those waiting).
constexpr int64_t kPiecesPerWorker = 2;
// Files opened ahead of the entry being written, at most (each holds only its facts once read).
constexpr size_t kMaxEntriesAhead = 256;

static_assert(kPieceSize > static_cast<int32_t>(kHistorySize),
              "a piece's history is the piece before it");

bool IsFolder(const TAbZipItem& Item) {
  const std::string& name = Item.StoredName();
  return !name.empty() && name.back() == '/';
}

// The archive's new entries go through the workers: deflate (or deflate unless storing is
// smaller) without encryption, on more than one thread.
bool WorksAhead(const TAbZipArchive& Archive) {
  return Archive.CompressionThreads > 1 && Archive.Password.empty() &&
         (Archive.CompressionMethodToUse == smDeflated ||
          Archive.CompressionMethodToUse == smBestMethod);
}

// Items whose data the insert hook makes from their disk file (a link stored as a link is made
// from its text).
bool FromDiskFile(const TAbZipArchive& Archive, const TAbZipItem& Item) {
  const TAbItemAction action = Item.PendingAction;
  return (action == iaAdd || action == iaFreshen || action == iaReplace) && !IsFolder(Item) &&
         !StoresAsLink(Archive, ResolvePath(Archive.BaseDirectory(), Item.DiskName));
}

// One piece of a file: read on the calling thread, deflated by a worker.
struct TPiece {
  std::vector<uint8_t> input;  // the history, then the piece's own bytes
  uint32_t history = 0;
  int64_t size = 0;  // the piece's own bytes
  bool last = false;
  // The worker's results, read once done is set (under the insert's lock).
  std::vector<uint8_t> output;
  TDeflateDataType type = dtUnknown;
  std::exception_ptr error;
  bool done = false;
};

// One entry, from its file's opening to its last piece written.
struct TEntryJob {
  TAbZipItem* item = nullptr;
  TEntryFile file;
  std::exception_ptr failure;  // opening or reading; raised at the entry's turn
  bool ordinary = false;       // left to the ordinary compressor
  bool read_all = false;
  int64_t read = 0;
  uint32_t crc = 0xFFFFFFFF;
  std::vector<uint8_t> history;                // the last bytes read, for the next piece
  std::deque<std::shared_ptr<TPiece>> pieces;  // handed to the workers, not yet written

  bool Reading() const { return !read_all && !ordinary && !failure; }
};

class TParallelInsert : public TAbWorkAhead {
 public:
  TParallelInsert(TAbZipArchive& Archive, int32_t First)
      : archive_(Archive),
        level_(LevelForOption(Archive.DeflationOption)),
        budget_(int64_t{Archive.CompressionThreads} * kPiecesPerWorker * kPieceSize),
        pool_(Archive.CompressionThreads) {
    for (int32_t k = 0; k < pool_.Threads(); ++k)
      deflaters_.push_back(std::make_unique<TDeflater>(level_));
    for (int32_t i = First; i < Archive.ItemCount(); ++i) {
      TAbZipItem* item = Archive.ZipItem(i);
      if (FromDiskFile(Archive, *item)) items_.push_back(item);
    }
  }

  // The entry of Item, if it was worked on ahead.
  bool Insert(TAbZipItem& Item, TStream& Target);

 private:
  bool FindJob(const TAbZipItem& Item);
  void ReadAhead();
  void OpenNext();
  void ReadPiece(TEntryJob& Job);
  void Deflate(int32_t Worker, TPiece& Piece);
  void WaitFor(const TPiece& Piece);
  void DropFront();
  void StoreInstead(TAbZipItem& Item, TStream& Target, int64_t Start, TEntryData& Data);

  TAbZipArchive& archive_;
  int level_;
  int64_t budget_;
  std::vector<TAbZipItem*> items_;  // the entries to come, in archive order
  size_t next_ = 0;                 // the next of them to open
  std::deque<TEntryJob> jobs_;      // opened and not yet written; the front is written next
  int64_t in_flight_ = 0;           // bytes read and not yet written
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::unique_ptr<TDeflater>> deflaters_;  // one per worker
  TWorkerPool pool_;  // declared last: its workers stop before anything they use goes
};

// Moves the job of Item to the front, dropping those of entries the save went past without
// their hook (it failed them before their data was due).
bool TParallelInsert::FindJob(const TAbZipItem& Item) {
  for (;;) {
    if (!jobs_.empty()) {
      if (jobs_.front().item == &Item) return true;
      DropFront();
    } else if (next_ >= items_.size()) {
      return false;
    } else if (items_[next_] != &Item) {
      ++next_;
    } else {
      OpenNext();
    }
  }
}

// Reads pieces, entry after entry, as far as the budget allows. Only the last job can still be
// reading: the next file is opened once the one before it was read to its end.
void TParallelInsert::ReadAhead() {
  while (in_flight_ < budget_) {
    if (!jobs_.empty() && jobs_.back().Reading()) {
      ReadPiece(jobs_.back());
    } else if (next_ < items_.size() && jobs_.size() < kMaxEntriesAhead) {
      OpenNext();
    } else {
      return;
    }
  }
}

void TParallelInsert::OpenNext() {
  TEntryJob& job = jobs_.emplace_back();
  job.item = items_[next_++];
  try {
    job.file = OpenEntryFile(archive_, *job.item);
  } catch (...) {
    job.failure = std::current_exception();
    return;
  }
  // A file that reports no size (/proc, a FIFO) is read to its end by the ordinary compressor.
  if (job.file.Size <= 0) {
    job.ordinary = true;
    job.file.Stream.reset();
  }
}

void TParallelInsert::ReadPiece(TEntryJob& Job) {
  auto piece = std::make_shared<TPiece>();
  const int64_t want = std::min<int64_t>(kPieceSize, Job.file.Size - Job.read);
  piece->history = static_cast<uint32_t>(Job.history.size());
  piece->input.resize(piece->history + static_cast<size_t>(want));
  std::copy(Job.history.begin(), Job.history.end(), piece->input.begin());
  uint8_t* const data = piece->input.data() + piece->history;
  int64_t got = 0;
  try {
    while (got < want) {
      const int32_t n = Job.file.Stream->Read(data + got, static_cast<int32_t>(want - got));
      if (n <= 0) break;
      got += n;
    }
  } catch (...) {
    Job.failure = std::current_exception();
    Job.file.Stream.reset();
    return;
  }
  piece->input.resize(piece->history + static_cast<size_t>(got));
  piece->size = got;
  Job.crc = Crc32Update(Job.crc, data, static_cast<size_t>(got));
  Job.read += got;
  // The file's size as it was opened, or its end, whichever comes first (as the ordinary
  // compressor reads it).
  piece->last = Job.read >= Job.file.Size || got < want;
  if (piece->last) {
    Job.read_all = true;
    Job.file.Stream.reset();
    std::vector<uint8_t>().swap(Job.history);
  } else {
    const size_t keep = std::min<size_t>(kHistorySize, piece->input.size());
    Job.history.assign(piece->input.end() - static_cast<std::ptrdiff_t>(keep), piece->input.end());
  }
  Job.pieces.push_back(piece);
  in_flight_ += got;
  pool_.Post([this, piece](int32_t Worker) { Deflate(Worker, *piece); });
}

// On a worker: the piece's own bytes deflated after its history.
void TParallelInsert::Deflate(int32_t Worker, TPiece& Piece) {
  try {
    TDeflatePiece shape;
    shape.History = Piece.input.data();
    shape.HistorySize = Piece.history;
    shape.Last = Piece.last;
    Piece.output.reserve(static_cast<size_t>(Piece.size / 2) + 64);
    const TDeflateResult result =
        DeflatePiece(*deflaters_[static_cast<size_t>(Worker)], Piece.input.data() + Piece.history,
                     static_cast<size_t>(Piece.size), shape, Piece.output);
    Piece.type = result.DataType;
  } catch (...) {
    Piece.error = std::current_exception();
  }
  std::vector<uint8_t>().swap(Piece.input);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Piece.done = true;
  }
  done_.notify_all();
}

void TParallelInsert::WaitFor(const TPiece& Piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&Piece] { return Piece.done; });
}

void TParallelInsert::DropFront() {
  for (const std::shared_ptr<TPiece>& piece : jobs_.front().pieces) in_flight_ -= piece->size;
  jobs_.pop_front();
}

// Deflate did not pay: the file goes in as it is, over what deflate wrote.
void TParallelInsert::StoreInstead(TAbZipItem& Item, TStream& Target, int64_t Start,
                                   TEntryData& Data) {
  Target.Seek(Start, soFromBeginning);
  TEntryFile file = OpenEntryFile(archive_, Item);
  TAbZipHelper helper(*file.Stream, nullptr, Target);
  helper.Method = TAbZipHelper::kStored;
  helper.InputSize = Data.InputSize;
  helper.OnProgress = archive_.CurrentItemProgress;
  helper.Compress();
  Target.SetSize(Target.Position());
  const bool text = Data.Text;
  Data = DataOf(helper);
  Data.Text = text;
}

bool TParallelInsert::Insert(TAbZipItem& Item, TStream& Target) {
  if (!FromDiskFile(archive_, Item) || !FindJob(Item)) return false;
  TEntryJob& job = jobs_.front();
  if (job.ordinary) {
    DropFront();
    return false;
  }
  TakeFileFacts(Item, job.file);
  ClearEntryData(Item);
  const int64_t start = Target.Position();
  TEntryData data;
  data.Method = TAbZipHelper::kDeflated;
  uint8_t percent = 0;
  int64_t done = 0;
  for (bool first = true;;) {
    ReadAhead();
    if (job.pieces.empty()) {
      if (job.read_all) break;
      if (const std::exception_ptr failure = job.failure) {
        DropFront();
        std::rethrow_exception(failure);
      }
      continue;  // nothing else is in flight: the next round reads this entry's next piece
    }
    const std::shared_ptr<TPiece> piece = job.pieces.front();
    job.pieces.pop_front();
    in_flight_ -= piece->size;
    WaitFor(*piece);
    if (piece->error) {
      DropFront();
      std::rethrow_exception(piece->error);
    }
    if (first) data.Text = piece->type == dtText;
    first = false;
    WriteEntryBytes(Target, piece->output.data(), static_cast<int64_t>(piece->output.size()));
    data.CompressedSize += static_cast<int64_t>(piece->output.size());
    done += piece->size;
    archive_.ReportItemPercent(done, job.file.Size, percent);
  }
  data.CRC32 = ~job.crc;
  data.InputSize = job.read;
  DropFront();
  if (archive_.CompressionMethodToUse == smBestMethod && data.CompressedSize >= data.InputSize)
    StoreInstead(Item, Target, start, data);
  RecordEntryData(Item, data);
  return true;
}

}  // namespace

bool InsertCompressedAhead(TAbZipArchive& Archive, TAbZipItem& Item, TStream& Target) {
  if (!WorksAhead(Archive) || !FromDiskFile(Archive, Item)) return false;
  auto* ahead = dynamic_cast<TParallelInsert*>(Archive.InsertAhead.get());
  if (ahead == nullptr) {
    const int32_t index = Archive.Items.IndexOf(&Item);
    if (Archive.InsertAhead || index < 0) return false;
    auto made = std::make_unique<TParallelInsert>(Archive, index);
    ahead = made.get();
    Archive.InsertAhead = std::move(made);
  }
  return ahead->Insert(Item, Target);
}

}  // namespace zipkit
