/*
 * Implements the traditional ZIP cipher as three keys advanced by each plaintext byte. ResetKeys
 * seeds them from the password, KeyByte derives the next stream byte from Keys[2], and MixKeys
 * folds in the byte just passed. CheckHeader and MakeHeader both leave the keys in their state
 * after the 12-byte header, so DecryptBuffer or EncryptBuffer on the data must follow without
 * another ResetKeys.
 */
#include "zip/zdecoder.h"

#include <array>

#include "host/crypto.h"
#include "support/crc32.h"
#include "support/errors.h"

namespace zipkit {

namespace {

// Starting keys; an empty password leaves them unchanged.
constexpr uint32_t kKey0 = 0x12345678;
constexpr uint32_t kKey1 = 0x23456789;
constexpr uint32_t kKey2 = 0x34567890;
constexpr uint32_t kMultiplier = 134775813;  // 0x08088405

}  // namespace

TAbZDecoder::TAbZDecoder(const std::string& Password, std::unique_ptr<TStream>& StreamSlot,
                         uint32_t CheckValue, bool CheckByteOnly)
    : CheckValue(CheckValue), CheckByteOnly(CheckByteOnly), Password(Password),
      StreamSlot(StreamSlot) {}

void TAbZDecoder::ResetKeys() {
  Keys = {kKey0, kKey1, kKey2};
  for (const char c : Password) MixKeys(static_cast<uint8_t>(c));
}

void TAbZDecoder::MixKeys(uint8_t b) {
  Keys[0] = Crc32Step(b, Keys[0]);
  Keys[1] = (Keys[1] + (Keys[0] & 0xFF)) * kMultiplier + 1;
  Keys[2] = Crc32Step(static_cast<uint8_t>(Keys[1] >> 24), Keys[2]);
}

uint8_t TAbZDecoder::KeyByte() const {
  // Setting bit 1 keeps t at least 2, and since t is below 65536 the product t*(t^1) fits in 32
  // bits. For the starting Keys[2], t is 0x7892.
  const uint32_t t = (Keys[2] & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void TAbZDecoder::DecryptBuffer(uint8_t* Buffer, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t p = Buffer[i] ^ KeyByte();
    Buffer[i] = p;
    // Mixing the plaintext, not the cipher byte, keeps this in step with EncryptBuffer, which
    // takes KeyByte before mixing.
    MixKeys(p);
  }
}

void TAbZDecoder::EncryptBuffer(uint8_t* Buffer, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t k = KeyByte();
    MixKeys(Buffer[i]);
    Buffer[i] ^= k;
  }
}

bool TAbZDecoder::HeaderMatches() const {
  const auto crc_hi = static_cast<uint8_t>(CheckValue >> 24);
  const auto crc_lo = static_cast<uint8_t>(CheckValue >> 16);
  const auto time_hi = static_cast<uint8_t>(TimeCheck >> 8);
  const auto time_lo = static_cast<uint8_t>(TimeCheck);
  // With CheckValue 0xA1B2C3D4, one-byte mode wants byte 11 to be 0xA1; two-byte mode also wants
  // byte 10 to be 0xB2.
  if (CheckByteOnly)
    return HeaderBytes[11] == crc_hi || (HasTimeCheck && HeaderBytes[11] == time_hi);
  return (HeaderBytes[11] == crc_hi && HeaderBytes[10] == crc_lo) ||
         (HasTimeCheck && HeaderBytes[11] == time_hi && HeaderBytes[10] == time_lo);
}

bool TAbZDecoder::CheckHeader() {
  TStream& in = *StreamSlot;
  const int64_t start = in.Position();
  bool ok = false;
  // With Retries at 0 the loop never reads and ends in failure. Each failed try rereads the header
  // from start with keys rebuilt from the password AskPassword may have replaced.
  for (int attempt = 0; !ok && attempt < Retries; ++attempt) {
    ResetKeys();
    in.Seek(start, soFromBeginning);
    // A short header is checked as far as it was read; the rest of the buffer stays as it was.
    in.Read(HeaderBytes.data(), kHeaderSize);
    DecryptBuffer(HeaderBytes.data(), kHeaderSize);
    ok = HeaderMatches();
    if (!ok) AskPassword(Password);
  }
  if (!ok) throw EAbZipInvalidPassword();
  return true;
}

void TAbZDecoder::MakeHeader() {
  // The header's ten leading bytes come from the system's secure generator: whoever can predict
  // them holds known plaintext for every entry.
  std::array<uint8_t, 10> random{};
  host::SecureRandom(random.data(), random.size());
  ResetKeys();
  for (int i = 0; i < 10; ++i) {
    const uint8_t r = random[i];
    const uint8_t k = KeyByte();
    MixKeys(r);
    HeaderBytes[i] = r ^ k;
  }
  // The ten bytes above are random bytes already passed once through the key stream. The keys are
  // reset so the whole header is encrypted from the start, as CheckHeader will decrypt it.
  ResetKeys();
  HeaderBytes[10] = static_cast<uint8_t>(CheckValue >> 16);
  HeaderBytes[11] = static_cast<uint8_t>(CheckValue >> 24);
  EncryptBuffer(HeaderBytes.data(), kHeaderSize);
  StreamSlot->Write(HeaderBytes.data(), kHeaderSize);
}

void TAbZDecoder::AskPassword(std::string& NewPassword) {
  if (!NeedPassword) throw EAbZipInvalidPassword();
  NeedPassword(this, NewPassword);
}

}  // namespace zipkit
