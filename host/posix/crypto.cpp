// The cryptographic primitives through OpenSSL's libcrypto.
#include "host/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>

namespace zipkit::host {

namespace {

// Turns a libcrypto failure into an EHostCryptoError that carries a short description.
[[noreturn]] void Fail(const char* What) { throw EHostCryptoError(What); }

class TOpenSslAes : public TAesBlocks {
 public:
  TOpenSslAes(const uint8_t* Key, size_t KeySize) : ctx_(EVP_CIPHER_CTX_new()) {
    // The key length picks AES-128, -192 or -256 in ECB mode; any other length leaves cipher null,
    // and the constructor throws.
    const EVP_CIPHER* cipher = KeySize == 16   ? EVP_aes_128_ecb()
                               : KeySize == 24 ? EVP_aes_192_ecb()
                               : KeySize == 32 ? EVP_aes_256_ecb()
                                               : nullptr;
    // No IV is passed, because ECB encrypts each block on its own; callers supply whole blocks.
    if (!ctx_ || !cipher || EVP_EncryptInit_ex(ctx_, cipher, nullptr, Key, nullptr) != 1)
      Fail("AES key set-up failed");
    // With padding off, EVP_EncryptUpdate writes exactly the input length, and no final call is
    // needed.
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
  }
  ~TOpenSslAes() override { EVP_CIPHER_CTX_free(ctx_); }

  void Encrypt(const uint8_t* In, uint8_t* Out, size_t Blocks) override {
    // EVP_EncryptUpdate takes an int length, so the input goes in chunks of at most INT_MAX
    // rounded down to whole blocks.
    constexpr size_t kMaxBlocks = INT_MAX / kAesBlockSize;
    while (Blocks != 0) {
      const size_t n = Blocks < kMaxBlocks ? Blocks : kMaxBlocks;
      int written = 0;
      if (EVP_EncryptUpdate(ctx_, Out, &written, In, static_cast<int>(n * kAesBlockSize)) != 1)
        Fail("AES encryption failed");
      In += n * kAesBlockSize;
      Out += n * kAesBlockSize;
      Blocks -= n;
    }
  }

 private:
  EVP_CIPHER_CTX* ctx_;
};

class TOpenSslHmac : public THmacSha1 {
 public:
  TOpenSslHmac(const uint8_t* Key, size_t KeySize) {
    mac_ = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    ctx_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
    // A mutable array, because OSSL_PARAM_construct_utf8_string takes a non-const pointer; size 0
    // makes it measure the string itself.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
    if (!ctx_ || EVP_MAC_init(ctx_, Key, KeySize, params) != 1) Fail("HMAC set-up failed");
  }
  ~TOpenSslHmac() override {
    EVP_MAC_CTX_free(ctx_);
    EVP_MAC_free(mac_);
  }

  void Update(const uint8_t* Data, size_t Count) override {
    if (EVP_MAC_update(ctx_, Data, Count) != 1) Fail("HMAC failed");
  }
  void Final(uint8_t (&Code)[kSha1Size]) override {
    size_t size = 0;
    // Besides the call's status, the produced length must equal kSha1Size, or Final throws.
    if (EVP_MAC_final(ctx_, Code, &size, kSha1Size) != 1 || size != kSha1Size) Fail("HMAC failed");
  }

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* ctx_ = nullptr;
};

}  // namespace

void Pbkdf2HmacSha1(const std::string& Password, const uint8_t* Salt, size_t SaltSize,
                    uint32_t Iterations, uint8_t* Key, size_t KeySize) {
  // PKCS5_PBKDF2_HMAC takes int lengths and an int iteration count, hence the casts.
  if (PKCS5_PBKDF2_HMAC(Password.data(), static_cast<int>(Password.size()), Salt,
                        static_cast<int>(SaltSize), static_cast<int>(Iterations), EVP_sha1(),
                        static_cast<int>(KeySize), Key) != 1)
    Fail("key derivation failed");
}

void SecureRandom(uint8_t* Buffer, size_t Count) {
  if (RAND_bytes(Buffer, static_cast<int>(Count)) != 1) Fail("no secure random bytes");
}

std::unique_ptr<TAesBlocks> TAesBlocks::Create(const uint8_t* Key, size_t KeySize) {
  return std::make_unique<TOpenSslAes>(Key, KeySize);
}

std::unique_ptr<THmacSha1> THmacSha1::Create(const uint8_t* Key, size_t KeySize) {
  return std::make_unique<TOpenSslHmac>(Key, KeySize);
}

}  // namespace zipkit::host
