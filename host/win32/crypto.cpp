// The cryptographic primitives through the Windows CNG API (bcrypt).
#include <windows.h>
// windows.h first
#include <bcrypt.h>

#include "host/crypto.h"

namespace zipkit::host {

namespace {

// Every failing call raises EHostCryptoError with a short description; none of these functions
// returns an error code.
[[noreturn]] void Fail(const char* What) { throw EHostCryptoError(What); }

// A non-negative NTSTATUS is a success or informational code, following the NT_SUCCESS convention.
bool Ok(NTSTATUS Status) { return Status >= 0; }

// An algorithm provider, opened once per process.
BCRYPT_ALG_HANDLE Provider(const wchar_t* Algorithm, ULONG Flags) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Ok(BCryptOpenAlgorithmProvider(&handle, Algorithm, nullptr, Flags)))
    Fail("no crypto provider");
  return handle;
}

BCRYPT_ALG_HANDLE AesEcbProvider() {
  // A function-local static is initialised once, thread-safely, on first use. ECB mode is set on
  // the provider, so every key made from it encrypts each block on its own.
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = Provider(BCRYPT_AES_ALGORITHM, 0);
    if (!Ok(BCryptSetProperty(h, BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                              sizeof(BCRYPT_CHAIN_MODE_ECB), 0)))
      Fail("no AES-ECB");
    return h;
  }();
  return handle;
}

// An HMAC provider takes its key in BCryptCreateHash, so this one handle serves every key and also
// key derivation.
BCRYPT_ALG_HANDLE HmacSha1Provider() {
  static const BCRYPT_ALG_HANDLE handle =
      Provider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return handle;
}

class TBcryptAes : public TAesBlocks {
 public:
  TBcryptAes(const uint8_t* Key, size_t KeySize) {
    if (!Ok(BCryptGenerateSymmetricKey(AesEcbProvider(), &key_, nullptr, 0,
                                       const_cast<PUCHAR>(Key), static_cast<ULONG>(KeySize), 0)))
      Fail("AES key set-up failed");
  }
  ~TBcryptAes() override { BCryptDestroyKey(key_); }

  void Encrypt(const uint8_t* In, uint8_t* Out, size_t Blocks) override {
    // Each call passes at most 2^30 bytes, so the byte count fits in a ULONG; ECB has no chaining,
    // so splitting the work changes no output.
    constexpr size_t kMaxBlocks = (1u << 30) / kAesBlockSize;
    while (Blocks != 0) {
      const size_t n = Blocks < kMaxBlocks ? Blocks : kMaxBlocks;
      const ULONG bytes = static_cast<ULONG>(n * kAesBlockSize);
      ULONG written = 0;
      if (!Ok(BCryptEncrypt(key_, const_cast<PUCHAR>(In), bytes, nullptr, nullptr, 0, Out, bytes,
                            &written, 0)))
        Fail("AES encryption failed");
      In += bytes;
      Out += bytes;
      Blocks -= n;
    }
  }

 private:
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

class TBcryptHmac : public THmacSha1 {
 public:
  TBcryptHmac(const uint8_t* Key, size_t KeySize) {
    if (!Ok(BCryptCreateHash(HmacSha1Provider(), &hash_, nullptr, 0, const_cast<PUCHAR>(Key),
                             static_cast<ULONG>(KeySize), 0)))
      Fail("HMAC set-up failed");
  }
  ~TBcryptHmac() override { BCryptDestroyHash(hash_); }

  void Update(const uint8_t* Data, size_t Count) override {
    while (Count != 0) {
      // Each call feeds at most 2^30 bytes, because BCryptHashData takes a ULONG count; the HMAC
      // of the pieces equals the HMAC of the whole.
      const ULONG n = Count < (1u << 30) ? static_cast<ULONG>(Count) : (1u << 30);
      if (!Ok(BCryptHashData(hash_, const_cast<PUCHAR>(Data), n, 0))) Fail("HMAC failed");
      Data += n;
      Count -= n;
    }
  }
  void Final(uint8_t (&Code)[kSha1Size]) override {
    // The hash object is created without the reusable flag, so it cannot take more data after this
    // call; each instance yields one code.
    if (!Ok(BCryptFinishHash(hash_, Code, kSha1Size, 0))) Fail("HMAC failed");
  }

 private:
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

// Derives KeySize bytes from the password's bytes exactly as the string stores them, with no
// encoding step, through the shared HMAC-SHA1 provider.
void Pbkdf2HmacSha1(const std::string& Password, const uint8_t* Salt, size_t SaltSize,
                    uint32_t Iterations, uint8_t* Key, size_t KeySize) {
  if (!Ok(BCryptDeriveKeyPBKDF2(
          HmacSha1Provider(), reinterpret_cast<PUCHAR>(const_cast<char*>(Password.data())),
          static_cast<ULONG>(Password.size()), const_cast<PUCHAR>(Salt),
          static_cast<ULONG>(SaltSize), Iterations, Key, static_cast<ULONG>(KeySize), 0)))
    Fail("key derivation failed");
}

void SecureRandom(uint8_t* Buffer, size_t Count) {
  // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG draws from the system's default
  // generator.
  if (!Ok(BCryptGenRandom(nullptr, Buffer, static_cast<ULONG>(Count),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    Fail("no secure random bytes");
}

// Each factory returns the CNG-backed class, whose key or hash handle is destroyed with the
// object.
std::unique_ptr<TAesBlocks> TAesBlocks::Create(const uint8_t* Key, size_t KeySize) {
  return std::make_unique<TBcryptAes>(Key, KeySize);
}

std::unique_ptr<THmacSha1> THmacSha1::Create(const uint8_t* Key, size_t KeySize) {
  return std::make_unique<TBcryptHmac>(Key, KeySize);
}

}  // namespace zipkit::host
