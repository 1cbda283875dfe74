/*
 * Implements the ZIP AES scheme: reading and building its extra field, deriving keys, and AES
 * counter-mode encryption with HMAC-SHA1 over the encrypted bytes. The constructor derives one
 * PBKDF2 buffer and splits it into the AES key, the HMAC key and the check bytes. Encrypt applies
 * the keystream before the HMAC sees the data, while Decrypt feeds the HMAC first, so the code
 * always covers ciphertext. ApplyKeystream carries the counter and any unused keystream across
 * calls, so chunks of any size give the same bytes as one call over the whole.
 */
#include "zip/zip_aes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "support/byte_cursor.h"
#include "zip/zip_extra_field.h"

#include "support/background_hmac.h"

namespace zipkit {

namespace {

constexpr uint32_t kKeyRounds = 1000;
constexpr size_t kFieldDataSize = 7;  // version, vendor id, strength, method
constexpr std::string_view kVendorId = "AE";
constexpr size_t kBatchBlocks = 256;  // counter blocks encrypted in one call

void PutLe64(uint8_t* P, uint64_t V) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(P, &V, sizeof V);
  } else {
    for (int i = 0; i < 8; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
  }
}

// Data ^= Keystream, a word at a time (the hot loop of every AES entry).
void XorInto(uint8_t* Data, const uint8_t* Keystream, size_t Count) {
  size_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    uint64_t d, k;
    std::memcpy(&d, Data + i, 8);
    std::memcpy(&k, Keystream + i, 8);
    d ^= k;
    std::memcpy(Data + i, &d, 8);
  }
  for (; i < Count; ++i) Data[i] ^= Keystream[i];
}

}  // namespace

std::optional<TZipAesExtra> TZipAesExtra::Find(const std::string& Extra) {
  TExtraFieldReader blocks(Extra);
  for (TExtraBlock block; blocks.Next(block);) {
    // Blocks of another id, or too short for the seven bytes, are passed over and the search goes
    // on.
    if (block.Id != kAesExtraId || block.Data.size() < kFieldDataSize) continue;
    TByteReader in(block.Data);
    TZipAesExtra e;
    e.Version = in.U16();
    if (in.Bytes(2) != kVendorId) continue;
    e.Strength = in.U8();
    e.Method = in.U16();
    return e;
  }
  return std::nullopt;
}

std::string TZipAesExtra::Field() const {
  std::string data;
  TByteWriter(data).U16(Version).Bytes(kVendorId).U8(Strength).U16(Method);
  return ExtraBlock(kAesExtraId, data);
}

int32_t AesSaltSize(uint8_t Strength) {
  // Strength 1 gives 8, strength 3 gives 16.
  return Strength >= 1 && Strength <= 3 ? 4 + 4 * Strength : 0;
}

TZipAesCipher::TZipAesCipher(const std::string& Password, uint8_t Strength, const uint8_t* Salt) {
  // Strength 3: 32-byte keys, so 66 bytes are derived; strength 1 derives 34.
  const size_t key_size = 8 + 8 * static_cast<size_t>(Strength);  // 16, 24, 32
  uint8_t keys[2 * 32 + kAesCheckSize];
  const size_t derived = 2 * key_size + kAesCheckSize;
  host::Pbkdf2HmacSha1(Password, Salt, static_cast<size_t>(AesSaltSize(Strength)), kKeyRounds,
                       keys, derived);
  aes_ = host::TAesBlocks::Create(keys, key_size);
  hmac_ = host::THmacSha1::Create(keys + key_size, key_size);
  std::memcpy(check_, keys + 2 * key_size, kAesCheckSize);
  // The key material is wiped once the AES and HMAC objects are made from it.
  std::memset(keys, 0, sizeof keys);
}

void TZipAesCipher::AuthenticateInBackground() {
  hmac_ = std::make_unique<TBackgroundHmac>(std::move(hmac_));
}

void TZipAesCipher::ApplyKeystream(uint8_t* Data, size_t Count) {
  // The rest of the last block's keystream first.
  while (Count != 0 && used_ < host::kAesBlockSize) {
    *Data++ ^= keystream_[used_++];
    --Count;
  }
  // Whole blocks in batches: counters laid out, encrypted in one call, XORed in.
  uint8_t batch[kBatchBlocks * host::kAesBlockSize];
  while (Count >= host::kAesBlockSize) {
    // Count 5000 holds 312 whole blocks: a batch of 256, then one of 56, leaving 8 bytes for the
    // partial block.
    const size_t blocks = std::min(Count / host::kAesBlockSize, kBatchBlocks);
    for (size_t b = 0; b < blocks; ++b) {
      // The 128-bit counter is raised before use, so the first block uses counter 1; a carry
      // passes into the high half.
      if (++counter_low_ == 0) ++counter_high_;
      PutLe64(batch + b * host::kAesBlockSize, counter_low_);
      PutLe64(batch + b * host::kAesBlockSize + 8, counter_high_);
    }
    aes_->Encrypt(batch, batch, blocks);
    const size_t bytes = blocks * host::kAesBlockSize;
    XorInto(Data, batch, bytes);
    Data += bytes;
    Count -= bytes;
  }
  // A partial block keeps the rest of its keystream for the next call.
  if (Count != 0) {
    if (++counter_low_ == 0) ++counter_high_;
    PutLe64(keystream_, counter_low_);
    PutLe64(keystream_ + 8, counter_high_);
    aes_->Encrypt(keystream_, keystream_, 1);
    // used_ ends at Count, so the next call starts at the rest of this block's keystream.
    for (used_ = 0; used_ < Count; ++used_) Data[used_] ^= keystream_[used_];
  }
}

void TZipAesCipher::Decrypt(uint8_t* Data, size_t Count) {
  hmac_->Update(Data, Count);
  ApplyKeystream(Data, Count);
}

void TZipAesCipher::Encrypt(uint8_t* Data, size_t Count) {
  ApplyKeystream(Data, Count);
  hmac_->Update(Data, Count);
}

void TZipAesCipher::AuthenticationCode(uint8_t (&Code)[kAesCodeSize]) {
  uint8_t full[host::kSha1Size];
  hmac_->Final(full);
  // Only the first ten bytes of the 20-byte HMAC are kept.
  std::memcpy(Code, full, kAesCodeSize);
}

}  // namespace zipkit
