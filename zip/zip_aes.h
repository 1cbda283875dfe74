// The AES scheme of ZIP entries (AE-1 and AE-2): method 99 with the real method in extra field
// 0x9901; the data is a salt, a two-byte password check, the encrypted data and ten bytes of
// authentication code. Keys come from PBKDF2-HMAC-SHA1 (1,000 rounds), the data is AES in
// counter mode with a little-endian counter starting at 1, the code is HMAC-SHA1 over the
// encrypted data cut to ten bytes. AE-2 entries record no CRC-32: the code alone vouches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/crypto.h"

namespace zipkit {

constexpr uint16_t kAesExtraId = 0x9901;
constexpr int32_t kAesCheckSize = 2;
constexpr int32_t kAesCodeSize = 10;
constexpr uint8_t kAesVersionNeeded = 51;

struct TZipAesExtra {
  uint16_t Version = 2;  // 1: AE-1 (CRC-32 kept), 2: AE-2 (no CRC-32)
  uint8_t Strength = 3;  // 1, 2, 3: 128, 192, 256-bit keys
  uint16_t Method = 8;   // the method of the data inside

  // The field in an extra-field block, if it is there and well formed.
  static std::optional<TZipAesExtra> Find(const std::string& ExtraField);
  // The whole field: id, length and its seven bytes.
  std::string Field() const;
};

// Salt length for a strength (8, 12, 16), 0 for an unknown strength.
int32_t AesSaltSize(uint8_t Strength);

class TZipAesCipher {
 public:
  TZipAesCipher(const std::string& Password, uint8_t Strength, const uint8_t* Salt);

  // The two check bytes this password gives.
  const uint8_t* PasswordCheck() const { return check_; }
  // From now on the code is computed on a thread of its own beside the caller's decryption
  // (worth it for entries of a megabyte or more: HMAC-SHA1 costs several times what AES does).
  void AuthenticateInBackground();
  // Authenticates, then decrypts, in place.
  void Decrypt(uint8_t* Data, size_t Count);
  // Encrypts, then authenticates, in place.
  void Encrypt(uint8_t* Data, size_t Count);
  // The code of all data so far; the cipher is used up.
  void AuthenticationCode(uint8_t (&Code)[kAesCodeSize]);

 private:
  void ApplyKeystream(uint8_t* Data, size_t Count);

  std::unique_ptr<host::TAesBlocks> aes_;
  std::unique_ptr<host::THmacSha1> hmac_;
  uint8_t check_[kAesCheckSize] = {};
  uint64_t counter_low_ = 0, counter_high_ = 0;  // of the last block used
  uint8_t keystream_[host::kAesBlockSize] = {};
  size_t used_ = host::kAesBlockSize;  // bytes of keystream_ already applied
};

}  // namespace zipkit
