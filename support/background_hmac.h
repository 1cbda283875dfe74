// An HMAC-SHA1 that hashes on a thread of its own: Update copies the bytes and returns, so that
// the caller decrypts and writes while the code of the bytes before is being computed. A few
// chunks may wait at a time (Update blocks while they fill their room); Final waits for all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "host/crypto.h"
#include "support/worker_pool.h"

namespace zipkit {

class TBackgroundHmac final : public host::THmacSha1 {
 public:
  explicit TBackgroundHmac(std::unique_ptr<host::THmacSha1> Inner);

  void Update(const uint8_t* Data, size_t Count) override;
  void Final(uint8_t (&Code)[host::kSha1Size]) override;

 private:
  static constexpr int32_t kMaxWaitingChunks = 16;

  // Waits until fewer than Limit chunks are in flight; raises what the worker caught.
  void WaitBelow(int32_t Limit, std::unique_lock<std::mutex>& Lock);

  std::unique_ptr<host::THmacSha1> inner_;
  std::mutex mutex_;
  std::condition_variable done_;
  int32_t in_flight_ = 0;
  std::exception_ptr failure_;
  // Last: stopped before the state its jobs use is destroyed. The caller decrypts meanwhile.
  TWorkerPool worker_{1, /*PosterWorksToo=*/true};
};

}  // namespace zipkit
