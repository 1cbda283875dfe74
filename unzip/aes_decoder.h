// TAbAesDecoder: extraction's side of an AES entry. It reads the salt and the password check
// in front of the data and checks the password before anything is decrypted (asking for
// another one as the traditional decoder does), authenticates and decrypts the data block by
// block, and compares the authentication code behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/stream.h"
#include "zip/zip_aes.h"

namespace zipkit {

class TObject;

class TAbAesDecoder {
 public:
  using TNeedPasswordHook = std::function<void(TObject* Sender, std::string& NewPassword)>;

  TAbAesDecoder(const TZipAesExtra& Extra, std::unique_ptr<TStream>& StreamSlot);

  // Reads the salt and the check at the stream's position, trying up to Retries passwords;
  // returns the bytes read, or raises EAbZipInvalidPassword.
  int32_t CheckHeader();
  void DecryptBuffer(uint8_t* Buffer, int32_t Count) { cipher_->Decrypt(Buffer, Count); }
  // Compares the code behind the data; raises EAbZipBadAuthentication when it differs.
  void CheckCode(const uint8_t* Code);

  std::string Password;
  TNeedPasswordHook NeedPassword;
  uint8_t Retries = 3;
  // Computes the authentication code on a thread of its own (large entries, more than one
  // thread allowed).
  bool BackgroundAuthentication = false;

 private:
  TZipAesExtra extra_;
  std::unique_ptr<TStream>& stream_;
  std::unique_ptr<TZipAesCipher> cipher_;
};

}  // namespace zipkit
