#include "unzip/decode_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "support/bit_bucket.h"
#include "support/errors.h"
#include "support/worker_pool.h"
#include "unzip/decoders.h"
#include "unzip/extract.h"
#include "unzip/unzip_helper.h"
#include "zip/zip64.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"
#include "zip/zip_unix_fields.h"

namespace zipkit {

namespace {

// Decoded bytes waiting in memory for their turn, per thread; an entry larger than this goes
// ahead only into a staged file.
constexpr int64_t kBytesPerThread = 8 << 20;
// Entries posted ahead of the one being taken, per thread: enough that the calling thread finds
// more to decode while a worker is still on the entry it waits for, and that a worker does not
// run out of small entries while the calling thread decodes a large one.
constexpr size_t kEntriesPerThread = 256;
// Bytes handed to the target, and progress reported, per step.
constexpr int32_t kWriteStep = 1 << 16;
// Memory buffers kept for reuse, per thread, and the largest kept: a buffer handed back keeps its
// pages, where a fresh one faults them in again.
constexpr size_t kSpareBuffersPerThread = 2;
constexpr size_t kLargestSpareBuffer = 1 << 20;
static_assert(kLargestSpareBuffer * kSpareBuffersPerThread <= kBytesPerThread,
              "the buffers kept stay within a thread's budget");

// Entries a worker decodes as the calling thread would: no password to ask for, no volume to
// change, a method this build decodes, sizes the central record states itself. Links that are
// made links are left to their turn.
bool DecodableAhead(const TAbZipArchive& Archive, const TAbZipItem& Item) {
  const TAbZipDirectoryFileHeader& record = Item.DirectoryRecord;
  if (Item.Encrypted() || (Item.Flags() & kFlagStrongEncryption) != 0) return false;
  if (FindDecoder(record.CompressionMethod) == nullptr) return false;
  if (!record.Zip64 &&
      (record.CompressedSize == kAllOnes32 || record.UncompressedSize == kAllOnes32))
    return false;
  if (Item.PackedSize() < 0 || Item.UnpackedSize() < 0) return false;
  return !(Archive.RestoreSymlinks && IsSymbolicLinkEntry(Item));
}

// Where a job's decoded bytes go, chosen when a thread takes it up.
enum class TOutput : uint8_t {
  kNothing,  // tested: the CRC-32 only
  kMemory,   // kept in a buffer until the entry's turn
  kStaged,   // written to a staged file below the extraction folder
  kNone,     // not decoded (no staged file could be made): decoded at its turn as always
};

struct TDecodeJob {
  TAbZipItem* item = nullptr;
  int32_t index = 0;
  TEntryShape shape;
  TFileStamp stamp;
  TCentralFacts central;  // testing: what the local header must agree on
  int64_t cost = 0;  // bytes it may hold in memory until taken
  // Set under the plan's lock when a thread takes the job up.
  bool started = false;
  TOutput output = TOutput::kNothing;
  std::string folder;  // where a staged file goes
  // The decoding thread's results, read once done is set (under the plan's lock).
  std::unique_ptr<TMemoryStream> data;
  std::unique_ptr<host::TStagedFile> staged;
  std::exception_ptr error;
  bool done = false;
  bool dropped = false;  // passed over by the calling thread while it was being decoded
};

// The jobs no thread has taken up. Large ones are taken up first, in plan order, then the rest:
// the small ones then fill the end of the plan, where a large one taken up last would keep one
// thread busy while the others have run out.
class TWaitingJobs {
 public:
  bool Empty() const { return large_.empty() && small_.empty(); }
  void Push(TDecodeJob* Job) {
    (Job->shape.UnpackedSize >= kLargeEntry ? large_ : small_).push_back(Job);
  }
  TDecodeJob* TakeNext() {
    std::deque<TDecodeJob*>& from = large_.empty() ? small_ : large_;
    TDecodeJob* job = from.front();
    from.pop_front();
    return job;
  }
  void Remove(const TDecodeJob* Job) {
    std::deque<TDecodeJob*>& from = Job->shape.UnpackedSize >= kLargeEntry ? large_ : small_;
    from.erase(std::find(from.begin(), from.end(), Job));
  }

 private:
  // An entry that takes a millisecond or more to decode.
  static constexpr int64_t kLargeEntry = 1 << 20;
  std::deque<TDecodeJob*> large_;
  std::deque<TDecodeJob*> small_;
};

class TDecodeAhead : public TAbWorkAhead {
 public:
  TDecodeAhead(TAbZipArchive& Archive, const std::vector<int32_t>& Indices, bool KeepData,
               const std::string& ArchiveFile)
      : archive_(Archive),
        keep_(KeepData),
        file_(ArchiveFile),
        threads_(static_cast<size_t>(Archive.ExtractionThreads)),
        budget_(int64_t{Archive.ExtractionThreads} * kBytesPerThread),
        max_jobs_(threads_ * kEntriesPerThread),
        inputs_(threads_),
        pool_(Archive.ExtractionThreads - 1, /*PosterWorksToo=*/true) {
    plan_.reserve(Indices.size());
    for (const int32_t index : Indices)
      if (index >= 0 && index < Archive.ItemCount() && (plan_.empty() || index > plan_.back()))
        plan_.push_back(index);
    // Nothing is posted before the first entry is asked for: only then is it known whether
    // files or streams are wanted.
  }

  bool Take(TAbZipItem& Item, TStream* Out);
  bool Commit(TAbZipItem& Item, const std::string& Path);

 private:
  TDecodeJob* FrontJobFor(const TAbZipItem& Item);
  void PostAhead();
  bool StartNext(std::unique_lock<std::mutex>& Lock, TDecodeJob*& Job);
  void Start(TDecodeJob& Job);
  void Drain(size_t Slot);
  void Run(size_t Slot, TDecodeJob& Job);
  void Decode(size_t Slot, TDecodeJob& Job, TStream& Target);
  bool WaitFor(TDecodeJob& Job);
  std::unique_ptr<TDecodeJob> PopFront();
  void Deliver(TDecodeJob& Job, TStream* Out);
  void DropFront();

  TAbZipArchive& archive_;
  bool keep_;
  std::string file_;
  size_t threads_;  // the workers and the calling thread
  int64_t budget_;
  size_t max_jobs_;
  std::vector<int32_t> plan_;  // rising indices
  size_t next_ = 0;            // the next of them to post
  // Posted and not yet taken, in plan order. Jobs are freed on this thread only, and only once
  // no thread decodes them any more (a dropped job waits in retired_).
  std::deque<std::unique_ptr<TDecodeJob>> jobs_;
  std::vector<std::unique_ptr<TDecodeJob>> retired_;
  int64_t in_flight_ = 0;
  std::mutex mutex_;
  // Under mutex_: the jobs no thread has taken up; the folder staged files go to
  // ("" until a file is asked for); buffers to reuse; the job the calling thread waits for.
  TWaitingJobs waiting_;
  std::string staging_;
  std::vector<std::unique_ptr<TMemoryStream>> spare_;
  const TDecodeJob* awaited_ = nullptr;
  int32_t busy_workers_ = 0;  // workers posted to take up jobs that have not yet run out
  std::condition_variable done_;
  // The archive file, one stream per thread: the workers', then the calling thread's.
  std::vector<std::unique_ptr<TStream>> inputs_;
  TWorkerPool pool_;  // declared last: its workers stop before anything they use goes
};

// Posts the planned entries that the budget allows; entries the workers cannot take are passed
// over (they are decoded at their turn). At least one entry is always in flight.
void TDecodeAhead::PostAhead() {
  // Posted in batches, once half the window is taken: a worker that has caught up is woken
  // once for many entries, not for each.
  if (jobs_.size() > max_jobs_ / 2) return;
  const bool staging = !staging_.empty();  // written on this thread only
  while (next_ < plan_.size() && jobs_.size() < max_jobs_) {
    TAbZipItem* item = archive_.ZipItem(plan_[next_]);
    if (!DecodableAhead(archive_, *item) ||
        (keep_ && !staging && item->UnpackedSize() > kBytesPerThread)) {
      ++next_;
      continue;
    }
    // Staged bytes count as well: they bound what lies on the disk ahead of the calling thread.
    const int64_t cost = keep_ ? item->UnpackedSize() : 0;
    if (!jobs_.empty() && in_flight_ + cost > budget_) break;
    auto job = std::make_unique<TDecodeJob>();
    job->item = item;
    job->index = plan_[next_++];
    job->shape = ShapeOf(*item);
    if (keep_)
      job->stamp = FileStampOf(*item);
    else
      job->central = CentralFactsOf(*item);
    job->cost = cost;
    in_flight_ += cost;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.Push(job.get());
    }
    jobs_.push_back(std::move(job));
  }
  // Workers that have run out of jobs are woken, once each; a busy one finds the new jobs itself.
  std::unique_lock<std::mutex> lock(mutex_);
  while (busy_workers_ < pool_.Threads() && !waiting_.Empty()) {
    ++busy_workers_;
    lock.unlock();
    pool_.Post([this](int32_t Worker) { Drain(static_cast<size_t>(Worker)); });
    lock.lock();
  }
}

// On a worker: the waiting jobs, one after the other, until none is left.
void TDecodeAhead::Drain(size_t Slot) {
  for (;;) {
    TDecodeJob* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!StartNext(lock, next)) {
        --busy_workers_;
        return;
      }
    }
    Run(Slot, *next);
  }
}

// Under the lock: takes up the next job that no thread has.
bool TDecodeAhead::StartNext(std::unique_lock<std::mutex>&, TDecodeJob*& Job) {
  if (waiting_.Empty()) return false;
  Job = waiting_.TakeNext();
  Start(*Job);
  return true;
}

// Under the lock: where the job's bytes go, and a buffer for them.
void TDecodeAhead::Start(TDecodeJob& Job) {
  Job.started = true;
  if (!keep_) {
    Job.output = TOutput::kNothing;
  } else if (!staging_.empty()) {
    Job.output = TOutput::kStaged;
    Job.folder = staging_;
  } else if (Job.cost <= kBytesPerThread) {
    Job.output = TOutput::kMemory;
    if (!spare_.empty()) {
      Job.data = std::move(spare_.back());
      spare_.pop_back();
    }
  } else {
    Job.output = TOutput::kNone;
  }
}

// On any thread, the job taken up by it.
void TDecodeAhead::Run(size_t Slot, TDecodeJob& Job) {
  try {
    switch (Job.output) {
      case TOutput::kNothing: {
        TAbBitBucketStream bucket;
        Decode(Slot, Job, bucket);
        break;
      }
      case TOutput::kMemory:
        if (!Job.data) Job.data = std::make_unique<TMemoryStream>();
        Job.data->SetSize(Job.shape.UnpackedSize);
        Decode(Slot, Job, *Job.data);
        Job.data->SetSize(Job.data->Position());
        break;
      case TOutput::kStaged:
        try {
          Job.staged = std::make_unique<host::TStagedFile>(Job.folder);
        } catch (const std::exception&) {
          Job.output = TOutput::kNone;  // the file is made at its turn, and fails there if it must
          break;
        }
        Decode(Slot, Job, Job.staged->Stream());
        ApplyFileStamp(Job.staged->Stream(), Job.stamp);
        Job.staged->Close();
        break;
      case TOutput::kNone:
        break;
    }
  } catch (...) {
    Job.error = std::current_exception();
    Job.staged.reset();  // no partial file stays behind
    if (Job.data) Job.data->SetSize(Job.data->Position());  // what came before the failure
  }
  std::unique_ptr<host::TStagedFile> unwanted;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Job.done = true;
    wake = awaited_ == &Job;
    if (Job.dropped) unwanted = std::move(Job.staged);
  }
  if (wake) done_.notify_one();
}

// The local header is read for its length (and when testing, compared with the central
// record), the data decoded and its CRC-32 checked.
void TDecodeAhead::Decode(size_t Slot, TDecodeJob& Job, TStream& Target) {
  std::unique_ptr<TStream>& input = inputs_[Slot];
  if (!input) input = std::make_unique<TFileStream>(file_, fmOpenRead | fmShareDenyNone);
  if (input->Seek(Job.shape.HeaderOffset, soFromBeginning) != Job.shape.HeaderOffset)
    throw EAbReadError();
  TAbZipLocalFileHeader header;
  header.ReadFrom(*input);
  if (!keep_) CheckLocalHeader(header, Job.central);
  TAbUnzipHelper helper(input, Target, Job.shape);
  if (helper.Decompress() != Job.shape.CRC32) throw EAbZipBadCRC();
}

// On the calling thread: true once Job is done. While it is being decoded elsewhere, the
// calling thread decodes the next job no one has taken up; false when Job itself was not taken
// up (it is the caller's now, to decode at its turn as always).
bool TDecodeAhead::WaitFor(TDecodeJob& Job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Job.started) {
    waiting_.Remove(&Job);
    Job.started = Job.done = true;
    Job.output = TOutput::kNone;
    return false;
  }
  while (!Job.done) {
    TDecodeJob* next = nullptr;
    if (StartNext(lock, next)) {
      lock.unlock();
      Run(threads_ - 1, *next);
      lock.lock();
      continue;
    }
    awaited_ = &Job;
    done_.wait(lock, [&Job] { return Job.done; });
    awaited_ = nullptr;
  }
  return true;
}

// The front job, when it is Item's; those before Item are dropped (the caller went past them).
TDecodeJob* TDecodeAhead::FrontJobFor(const TAbZipItem& Item) {
  const int32_t index = archive_.Items.IndexOf(&Item);
  while (!jobs_.empty() && jobs_.front()->index < index) DropFront();
  PostAhead();
  if (jobs_.empty() || jobs_.front()->item != &Item) return nullptr;
  return jobs_.front().get();
}

std::unique_ptr<TDecodeJob> TDecodeAhead::PopFront() {
  std::unique_ptr<TDecodeJob> job = std::move(jobs_.front());
  jobs_.pop_front();
  in_flight_ -= job->cost;
  PostAhead();
  return job;
}

bool TDecodeAhead::Take(TAbZipItem& Item, TStream* Out) {
  if (keep_ != (Out != nullptr)) return false;
  TDecodeJob* front = FrontJobFor(Item);
  if (front == nullptr) return false;
  const bool decoded = WaitFor(*front);
  const std::unique_ptr<TDecodeJob> job = PopFront();
  // A staged file is of no use to a stream: the entry is decoded again.
  if (!decoded || job->output == TOutput::kNone || job->output == TOutput::kStaged) return false;
  // A stream gets what the decoder gave before a failure, as it does at the entry's turn.
  if (job->output == TOutput::kMemory) Deliver(*job, Out);
  if (job->error) std::rethrow_exception(job->error);
  if (job->output == TOutput::kNothing) Deliver(*job, nullptr);
  if (job->data && job->data->Size() <= static_cast<int64_t>(kLargestSpareBuffer)) {
    job->data->SetSize(0);
    job->data->SetPosition(0);
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < threads_ * kSpareBuffersPerThread) spare_.push_back(std::move(job->data));
  }
  return true;
}

bool TDecodeAhead::Commit(TAbZipItem& Item, const std::string& Path) {
  if (!keep_) return false;
  // From now on, files are staged in the folder this one goes below.
  std::string folder = archive_.BaseDirectory();
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  if (folder != staging_) {
    std::lock_guard<std::mutex> lock(mutex_);
    staging_ = std::move(folder);
  }
  TDecodeJob* front = FrontJobFor(Item);
  if (front == nullptr) return false;
  const bool decoded = WaitFor(*front);
  if (decoded && front->output == TOutput::kMemory) return false;  // Take delivers it
  const std::unique_ptr<TDecodeJob> job = PopFront();
  if (!decoded || job->output != TOutput::kStaged) return false;
  if (job->error) std::rethrow_exception(job->error);
  uint8_t last = 0;
  archive_.ReportItemPercent(job->shape.UnpackedSize, job->shape.UnpackedSize, last);
  job->staged->SetTarget(Path);
  // A target on another volume than the folder (or one the rename cannot replace) is written
  // as always, where it then fails if it must.
  return job->staged->Commit();
}

// On the calling thread: the entry's bytes to its target, with progress as they go.
void TDecodeAhead::Deliver(TDecodeJob& Job, TStream* Out) {
  if (Out == nullptr) {
    uint8_t last = 0;
    archive_.ReportItemPercent(Job.shape.UnpackedSize, Job.shape.UnpackedSize, last);
    return;
  }
  const int64_t size = Job.data->Size();
  uint8_t last = 0;
  const uint8_t* bytes = Job.data->Memory();
  for (int64_t at = 0; at < size;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kWriteStep, size - at));
    if (Out->Write(bytes + at, n) != n) throw EAbZipStreamFull();
    at += n;
    archive_.ReportItemPercent(at, size, last);
  }
}

void TDecodeAhead::DropFront() {
  std::unique_ptr<TDecodeJob> job = std::move(jobs_.front());
  jobs_.pop_front();
  in_flight_ -= job->cost;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!job->started) {
    waiting_.Remove(job.get());
  } else if (!job->done) {
    job->dropped = true;  // its thread discards what it made
    retired_.push_back(std::move(job));
  }
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                [](const std::unique_ptr<TDecodeJob>& Job) { return Job->done; }),
                 retired_.end());
}

}  // namespace

void PlanDecodeAhead(TAbZipArchive& Archive, const std::vector<int32_t>& Indices, bool KeepData) {
  Archive.ExtractAhead.reset();
  const auto* file = dynamic_cast<const TFileStream*>(Archive.Stream.get());
  if (Archive.ExtractionThreads <= 1 || Archive.Spanned || file == nullptr || Indices.empty())
    return;
  Archive.ExtractAhead =
      std::make_unique<TDecodeAhead>(Archive, Indices, KeepData, file->FileName());
}

bool TakeDecodedAhead(TAbZipArchive& Archive, TAbZipItem& Item, TStream* Out) {
  auto* ahead = dynamic_cast<TDecodeAhead*>(Archive.ExtractAhead.get());
  return ahead != nullptr && ahead->Take(Item, Out);
}

bool CommitStagedAhead(TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Path) {
  auto* ahead = dynamic_cast<TDecodeAhead*>(Archive.ExtractAhead.get());
  return ahead != nullptr && ahead->Commit(Item, Path);
}

}  // namespace zipkit
