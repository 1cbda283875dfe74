// The cryptographic primitives the engine needs, from the system's vetted library: OpenSSL's
// libcrypto on POSIX (host/posix/crypto.cpp), the Windows CNG API (bcrypt) on Windows
// (host/win32/crypto.cpp). Nothing here is implemented by us. Failures of the library raise
// EHostCryptoError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zipkit::host {

class EHostCryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr size_t kAesBlockSize = 16;
constexpr size_t kSha1Size = 20;

// PBKDF2 with HMAC-SHA1: KeySize bytes from Password and Salt.
void Pbkdf2HmacSha1(const std::string& Password, const uint8_t* Salt, size_t SaltSize,
                    uint32_t Iterations, uint8_t* Key, size_t KeySize);

// Count bytes from the system's secure random generator.
void SecureRandom(uint8_t* Buffer, size_t Count);

// AES (128, 192 or 256-bit key) applied to whole blocks one by one: the block function of a
// counter mode whose counter the caller keeps.
class TAesBlocks {
 public:
  static std::unique_ptr<TAesBlocks> Create(const uint8_t* Key, size_t KeySize);
  virtual ~TAesBlocks() = default;
  // Encrypts Blocks 16-byte blocks from In to Out (which may be In).
  virtual void Encrypt(const uint8_t* In, uint8_t* Out, size_t Blocks) = 0;
};

// HMAC-SHA1 over data given in pieces.
class THmacSha1 {
 public:
  static std::unique_ptr<THmacSha1> Create(const uint8_t* Key, size_t KeySize);
  virtual ~THmacSha1() = default;
  virtual void Update(const uint8_t* Data, size_t Count) = 0;
  // The code of everything given; the object is used up.
  virtual void Final(uint8_t (&Code)[kSha1Size]) = 0;
};

}  // namespace zipkit::host
