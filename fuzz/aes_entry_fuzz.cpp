// AES entries through the whole extraction path. The input is the entry's plain packed data,
// encrypted here with the right password so that the password check passes and the data
// reaches the cipher, the authentication code and the decoder inside; a control byte chooses
// the key strength, AE-1 or AE-2, the method inside, and whether a byte of the encrypted data,
// of the code or of the salt is flipped afterwards.
//
// Findings: crashes, sanitizer reports, an exception that is not the engine's, a tampered entry
// that extracts, and an untouched stored entry that does not.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/stream.h"
#include "support/crc32.h"
#include "support/errors.h"
#include "unzip/extract.h"
#include "zip/zip_aes.h"
#include "zip/zip_archive.h"
#include "zip/zip_methods.h"

namespace {

using namespace zipkit;

using zipkit::fuzz::Expect;

void Put16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

// A one-entry archive around Packed.
std::string Archive(const std::string& Packed, const std::string& Extra, uint32_t Crc,
                    uint32_t Unpacked) {
  std::string local, central, name = "f";
  for (std::string* r : {&local, &central}) {
    const bool c = r == &central;
    Put32(*r, c ? 0x02014B50 : 0x04034B50);
    if (c) Put16(*r, 63);
    Put16(*r, kAesVersionNeeded);
    Put16(*r, 1);
    Put16(*r, kMethodAes);
    Put32(*r, 0);
    Put32(*r, Crc);
    Put32(*r, static_cast<uint32_t>(Packed.size()));
    Put32(*r, Unpacked);
    Put16(*r, static_cast<uint32_t>(name.size()));
    Put16(*r, static_cast<uint32_t>(Extra.size()));
    if (c) {
      Put32(*r, 0);  // comment length, disk
      Put16(*r, 0);  // internal attributes
      Put32(*r, 0);  // external attributes
      Put32(*r, 0);  // local header offset
    }
    *r += name + Extra;
  }
  std::string zip = local + Packed;
  const uint32_t dir = static_cast<uint32_t>(zip.size());
  zip += central;
  Put32(zip, 0x06054B50);
  Put32(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, static_cast<uint32_t>(central.size()));
  Put32(zip, dir);
  Put16(zip, 0);
  return zip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const uint8_t control = Data[0];
  TZipAesExtra extra;
  extra.Strength = static_cast<uint8_t>(1 + control % 3);
  extra.Version = (control & 0x04) ? 2 : 1;
  static const uint16_t kInner[] = {kMethodStored, kMethodDeflate, kMethodBzip2, kMethodLzma};
  extra.Method = kInner[(control >> 3) & 3];
  const int tamper = (control >> 5) & 3;  // 0 none, 1 data, 2 code, 3 salt
  const uint32_t unpacked = Data[1] | (Data[2] << 8);
  const size_t at = Data[3];
  const std::string plain(reinterpret_cast<const char*>(Data + 4), Size - 4);

  uint8_t salt[16] = {7, 1, 7, 2, 7, 3, 7, 4, 7, 5, 7, 6, 7, 7, 7, 8};
  TZipAesCipher cipher("pw", extra.Strength, salt);
  std::string body = plain;
  cipher.Encrypt(reinterpret_cast<uint8_t*>(body.data()), body.size());
  uint8_t code[kAesCodeSize];
  cipher.AuthenticationCode(code);
  const std::string salt_text(reinterpret_cast<const char*>(salt), AesSaltSize(extra.Strength));
  const size_t header = salt_text.size() + kAesCheckSize;
  std::string packed = salt_text +
                       std::string(reinterpret_cast<const char*>(cipher.PasswordCheck()), 2) +
                       body + std::string(reinterpret_cast<const char*>(code), kAesCodeSize);
  if (tamper == 1 && !body.empty()) packed[header + at % body.size()] ^= 0x01;
  if (tamper == 2) packed[packed.size() - 1 - at % kAesCodeSize] ^= 0x01;
  if (tamper == 3) packed[at % salt_text.size()] ^= 0x01;

  uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, plain.data(), static_cast<int32_t>(plain.size()));
  const std::string zip = Archive(packed, extra.Field(), extra.Version == 2 ? 0 : ~crc, unpacked);
  // The archive is read from memory; the file only gives the constructor something to open.
  static const std::string path = [] {
    char pattern[] = "/tmp/zipkit_aes_fuzz_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(pattern);
  }();
  try {
    TAbZipArchive archive(path, fmOpenRead | fmShareDenyNone);
    auto memory = std::make_unique<TMemoryStream>();
    memory->WriteBuffer(zip.data(), static_cast<int32_t>(zip.size()));
    archive.Stream = std::move(memory);
    archive.ExtractToStreamHook = [](TAbZipArchive& A, TAbZipItem& I, TStream* S) {
      ExtractZipItemToStream(A, I, S);
    };
    archive.Password = "pw";
    archive.LoadCatalog();
    Expect(archive.ItemCount() == 1, "the entry was not found");
    TMemoryStream out;
    bool extracted = false;
    try {
      archive.UnpackItemToStreamAt(0, &out);
      extracted = true;
    } catch (const EAbException&) {
    }
    // A flipped byte of the data or the code must fail; a flipped salt fails the password
    // check but for one time in 65536.
    Expect(!(extracted && (tamper == 1 || tamper == 2) && !body.empty()),
           "tampered entry extracted");
    const bool faithful = extra.Method == kMethodStored && tamper == 0 && plain.size() == unpacked;
    Expect(!faithful || extracted, "untouched stored entry refused");
  } catch (const EAbException&) {
    Expect(false, "the archive did not load");
  }
  return 0;
}
