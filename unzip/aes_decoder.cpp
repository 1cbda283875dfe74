/*
 * Checks an AES entry's password against the salt and check bytes, which are read once from the
 * stream slot it shares with its owner, and keeps the cipher that matched. CheckHeader must
 * succeed before DecryptBuffer or CheckCode, since both use that cipher.
 */
#include "unzip/aes_decoder.h"

#include <cstring>

#include "support/errors.h"

namespace zipkit {

TAbAesDecoder::TAbAesDecoder(const TZipAesExtra& Extra, std::unique_ptr<TStream>& StreamSlot)
    : extra_(Extra), stream_(StreamSlot) {}

int32_t TAbAesDecoder::CheckHeader() {
  const int32_t salt_size = AesSaltSize(extra_.Strength);
  if (salt_size == 0) throw EAbZipUnsupportedMethod(99, "AES");
  uint8_t header[16 + kAesCheckSize];
  const int32_t size = salt_size + kAesCheckSize;
  if (!stream_ || stream_->Read(header, size) != size) throw EAbReadError();
  // Every attempt reuses the bytes read above. With Retries at 0 no password is tried, and
  // EAbZipInvalidPassword follows.
  for (int attempt = 0; attempt < Retries; ++attempt) {
    auto cipher = std::make_unique<TZipAesCipher>(Password, extra_.Strength, header);
    if (std::memcmp(cipher->PasswordCheck(), header + salt_size, kAesCheckSize) == 0) {
      cipher_ = std::move(cipher);
      if (BackgroundAuthentication) cipher_->AuthenticateInBackground();
      return size;
    }
    // Without a hook, the first mismatch is final.
    if (!NeedPassword) break;
    NeedPassword(nullptr, Password);
  }
  throw EAbZipInvalidPassword();
}

void TAbAesDecoder::CheckCode(const uint8_t* Code) {
  uint8_t expected[kAesCodeSize];
  cipher_->AuthenticationCode(expected);
  if (std::memcmp(expected, Code, kAesCodeSize) != 0) throw EAbZipBadAuthentication();
}

}  // namespace zipkit
