#include "support/background_hmac.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zipkit {
namespace {

const uint8_t kKey[] = "sixteen byte key";

std::vector<uint8_t> Pattern(size_t Size) {
  std::vector<uint8_t> data(Size);
  uint32_t x = 12345;
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return data;
}

// The same bytes in the same order give the same code, whichever thread hashes them; the
// caller may overwrite its buffer as soon as Update returns (it decrypts in place).
TEST(BackgroundHmac, GivesTheCodeOfTheCallersBytes) {
  const std::vector<uint8_t> data = Pattern(3 << 20);
  auto direct = host::THmacSha1::Create(kKey, 16);
  direct->Update(data.data(), data.size());
  uint8_t expected[host::kSha1Size];
  direct->Final(expected);

  TBackgroundHmac background(host::THmacSha1::Create(kKey, 16));
  std::vector<uint8_t> buffer(70000);
  // Pieces of uneven sizes, many more than may wait at a time, the empty piece among them.
  for (size_t at = 0, step = 0; at < data.size(); ++step) {
    const size_t n = std::min(data.size() - at, (step * 7919) % buffer.size());
    std::memcpy(buffer.data(), data.data() + at, n);
    background.Update(buffer.data(), n);
    std::memset(buffer.data(), 0xEE, n);
    at += n;
  }
  uint8_t code[host::kSha1Size];
  background.Final(code);
  EXPECT_EQ(0, std::memcmp(expected, code, sizeof code));
}

class TFailingHmac : public host::THmacSha1 {
 public:
  explicit TFailingHmac(int FailAt) : fail_at_(FailAt) {}
  void Update(const uint8_t*, size_t) override {
    if (++calls_ == fail_at_) throw host::EHostCryptoError("HMAC failed");
  }
  void Final(uint8_t (&Code)[host::kSha1Size]) override { std::memset(Code, 0, sizeof Code); }

 private:
  int fail_at_;
  std::atomic<int> calls_{0};
};

// A failure on the worker reaches the caller (at a later Update or at Final), never a code.
TEST(BackgroundHmac, FailureOnTheWorkerReachesTheCaller) {
  for (int fail_at : {1, 5, 40}) {
    TBackgroundHmac background(std::make_unique<TFailingHmac>(fail_at));
    const uint8_t chunk[64] = {};
    uint8_t code[host::kSha1Size];
    EXPECT_THROW(
        {
          for (int i = 0; i < 50; ++i) background.Update(chunk, sizeof chunk);
          background.Final(code);
        },
        host::EHostCryptoError)
        << "failing at update " << fail_at;
  }
}

}  // namespace
}  // namespace zipkit
