#include "unzip/decode_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "support/bit_bucket.h"
#include "support/errors.h"
#include "support/worker_pool.h"
#include "unzip/decoders.h"
#include "unzip/unzip_helper.h"
#include "zip/zip64.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"

namespace zipkit {

namespace {

// Decoded bytes waiting for their turn, per worker; an entry larger than this is extracted at
// its turn on the calling thread.
constexpr int64_t kBytesPerWorker = 8 << 20;
// Entries posted ahead of the one being taken, per worker (tests keep no bytes).
constexpr size_t kEntriesPerWorker = 16;
// Bytes handed to the target, and progress reported, per step.
constexpr int32_t kWriteStep = 1 << 16;

// Entries a worker decodes as the calling thread would: no password to ask for, no volume to
// change, a method this build decodes, sizes the central record states itself.
bool DecodableAhead(const TAbZipItem& Item, bool KeepData) {
  const TAbZipDirectoryFileHeader& record = Item.DirectoryRecord;
  if (Item.Encrypted() || (Item.Flags() & kFlagStrongEncryption) != 0) return false;
  if (FindDecoder(record.CompressionMethod) == nullptr) return false;
  if (!record.Zip64 && (record.CompressedSize == kAllOnes32 || record.UncompressedSize == kAllOnes32))
    return false;
  if (Item.PackedSize() < 0 || Item.UnpackedSize() < 0) return false;
  return !KeepData || Item.UnpackedSize() <= kBytesPerWorker;
}

struct TDecodeJob {
  TAbZipItem* item = nullptr;
  int32_t index = 0;
  TEntryShape shape;
  int64_t cost = 0;  // bytes it holds until taken
  // The worker's results, read once done is set (under the plan's lock).
  TMemoryStream data;
  std::exception_ptr error;
  bool done = false;
};

class TDecodeAhead : public TAbWorkAhead {
 public:
  TDecodeAhead(TAbZipArchive& Archive, const std::vector<int32_t>& Indices, bool KeepData,
               const std::string& ArchiveFile)
      : archive_(Archive),
        keep_(KeepData),
        file_(ArchiveFile),
        budget_(int64_t{Archive.ExtractionThreads} * kBytesPerWorker),
        max_jobs_(static_cast<size_t>(Archive.ExtractionThreads) * kEntriesPerWorker),
        inputs_(static_cast<size_t>(Archive.ExtractionThreads)),
        pool_(Archive.ExtractionThreads) {
    plan_.reserve(Indices.size());
    for (const int32_t index : Indices)
      if (index >= 0 && index < Archive.ItemCount() && (plan_.empty() || index > plan_.back()))
        plan_.push_back(index);
    PostAhead();
  }

  bool Take(TAbZipItem& Item, TStream* Out);

 private:
  void PostAhead();
  void Decode(int32_t Worker, TDecodeJob& Job);
  void Deliver(TDecodeJob& Job, TStream* Out);
  void DropFront();

  TAbZipArchive& archive_;
  bool keep_;
  std::string file_;
  int64_t budget_;
  size_t max_jobs_;
  std::vector<int32_t> plan_;  // rising indices
  size_t next_ = 0;            // the next of them to post
  // Posted and not yet taken, in plan order. Jobs are freed on this thread only, and only once
  // their worker is done (a dropped job waits in retired_): the exception a worker caught is
  // then never released by the worker while this thread still looks at it.
  std::deque<std::unique_ptr<TDecodeJob>> jobs_;
  std::vector<std::unique_ptr<TDecodeJob>> retired_;
  int64_t in_flight_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::unique_ptr<TStream>> inputs_;  // the archive file, one stream per worker
  TWorkerPool pool_;  // declared last: its workers stop before anything they use goes
};

// Posts the planned entries that the budget allows; entries the workers do not take are passed
// over (they are decoded at their turn). At least one entry is always in flight.
void TDecodeAhead::PostAhead() {
  while (next_ < plan_.size() && jobs_.size() < max_jobs_) {
    TAbZipItem* item = archive_.ZipItem(plan_[next_]);
    if (!DecodableAhead(*item, keep_)) {
      ++next_;
      continue;
    }
    const int64_t cost = keep_ ? item->UnpackedSize() : 0;
    if (!jobs_.empty() && in_flight_ + cost > budget_) return;
    auto job = std::make_unique<TDecodeJob>();
    job->item = item;
    job->index = plan_[next_++];
    job->shape = ShapeOf(*item);
    job->cost = cost;
    in_flight_ += cost;
    TDecodeJob* const posted = job.get();
    jobs_.push_back(std::move(job));
    pool_.Post([this, posted](int32_t Worker) { Decode(Worker, *posted); });
  }
}

// On a worker: the local header is read for its length, the data decoded and its CRC-32 checked.
void TDecodeAhead::Decode(int32_t Worker, TDecodeJob& Job) {
  try {
    std::unique_ptr<TStream>& input = inputs_[static_cast<size_t>(Worker)];
    if (!input) input = std::make_unique<TFileStream>(file_, fmOpenRead | fmShareDenyNone);
    if (input->Seek(Job.shape.HeaderOffset, soFromBeginning) != Job.shape.HeaderOffset)
      throw EAbReadError();
    TAbZipLocalFileHeader header;
    header.ReadFrom(*input);
    TAbBitBucketStream bucket;
    TStream& target = keep_ ? static_cast<TStream&>(Job.data) : bucket;
    if (keep_) Job.data.SetSize(Job.shape.UnpackedSize);
    TAbUnzipHelper helper(input, target, Job.shape);
    if (helper.Decompress() != Job.shape.CRC32) throw EAbZipBadCRC();
    if (keep_) Job.data.SetSize(Job.data.Position());
  } catch (...) {
    Job.error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Job.done = true;
  }
  done_.notify_all();
}

// On the calling thread: the entry's bytes to its target, with progress as they go.
void TDecodeAhead::Deliver(TDecodeJob& Job, TStream* Out) {
  const int64_t size = Job.data.Size();
  uint8_t last = 0;
  if (Out == nullptr) {
    archive_.ReportItemPercent(size, size, last);
    return;
  }
  const uint8_t* bytes = Job.data.Memory();
  for (int64_t at = 0; at < size;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kWriteStep, size - at));
    if (Out->Write(bytes + at, n) != n) throw EAbZipStreamFull();
    at += n;
    archive_.ReportItemPercent(at, size, last);
  }
}

bool TDecodeAhead::Take(TAbZipItem& Item, TStream* Out) {
  if (keep_ != (Out != nullptr)) return false;
  const int32_t index = archive_.Items.IndexOf(&Item);
  // Entries the caller went past are dropped (their workers' results with them).
  while (!jobs_.empty() && jobs_.front()->index < index) DropFront();
  PostAhead();
  if (jobs_.empty() || jobs_.front()->item != &Item) return false;
  const std::unique_ptr<TDecodeJob> job = std::move(jobs_.front());
  jobs_.pop_front();
  in_flight_ -= job->cost;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&job] { return job->done; });
  }
  PostAhead();
  if (job->error) std::rethrow_exception(job->error);
  Deliver(*job, Out);
  return true;
}

void TDecodeAhead::DropFront() {
  in_flight_ -= jobs_.front()->cost;
  retired_.push_back(std::move(jobs_.front()));
  jobs_.pop_front();
  std::lock_guard<std::mutex> lock(mutex_);
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                [](const std::unique_ptr<TDecodeJob>& Job) { return Job->done; }),
                 retired_.end());
}

}  // namespace

void PlanDecodeAhead(TAbZipArchive& Archive, const std::vector<int32_t>& Indices, bool KeepData) {
  Archive.ExtractAhead.reset();
  const auto* file = dynamic_cast<const TFileStream*>(Archive.Stream.get());
  if (Archive.ExtractionThreads <= 1 || Archive.Spanned || file == nullptr || Indices.empty()) return;
  Archive.ExtractAhead = std::make_unique<TDecodeAhead>(Archive, Indices, KeepData, file->FileName());
}

bool TakeDecodedAhead(TAbZipArchive& Archive, TAbZipItem& Item, TStream* Out) {
  auto* ahead = dynamic_cast<TDecodeAhead*>(Archive.ExtractAhead.get());
  return ahead != nullptr && ahead->Take(Item, Out);
}

}  // namespace zipkit
