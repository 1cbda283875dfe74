// AES entries through the extraction driver: entries built with the cipher (keys, counter and
// code from the host's library), opened right and wrongly.
#include "unzip/aes_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/opened_zip.h"
#include "zip/zip_aes.h"
#include "zip/zip_methods.h"

namespace zipkit {
namespace {

using testing::FixtureEntry;
using testing::Noise;
using testing::Opened;

// Builds the packed form as salt, password check, encrypted body, then authentication code. The
// salt is random, so two calls never give the same bytes and the tests compare only decoded
// results.
std::string Encrypted(const std::string& Packed, uint8_t Strength, const std::string& Password) {
  std::string salt(static_cast<size_t>(AesSaltSize(Strength)), '\0');
  host::SecureRandom(reinterpret_cast<uint8_t*>(salt.data()), salt.size());
  TZipAesCipher cipher(Password, Strength, reinterpret_cast<const uint8_t*>(salt.data()));
  std::string body = Packed;
  cipher.Encrypt(reinterpret_cast<uint8_t*>(body.data()), body.size());
  uint8_t code[kAesCodeSize];
  cipher.AuthenticationCode(code);
  return salt + std::string(reinterpret_cast<const char*>(cipher.PasswordCheck()), kAesCheckSize) +
         body + std::string(reinterpret_cast<const char*>(code), kAesCodeSize);
}

// A stored entry inside AES; AE-2 records no CRC-32.
FixtureEntry AesEntry(const std::string& Data, uint8_t Strength, uint16_t Version,
                      const std::string& Password = "pw") {
  FixtureEntry e;
  e.name = "secret.bin";
  e.data = Data;
  e.method = kMethodAes;
  // Bit 0 of the general purpose flags marks the entry as encrypted. The real method travels
  // inside the AES extra field.
  e.flags = 1;
  e.version_needed = kAesVersionNeeded;
  TZipAesExtra extra;
  extra.Version = Version;
  extra.Strength = Strength;
  extra.Method = kMethodStored;
  e.local_extra = e.central_extra = extra.Field();
  e.packed = Encrypted(Data, Strength, Password);
  // For AE-2 the delta is minus the data's CRC-32, so the recorded CRC no longer matches the data
  // and extraction must rely on the authentication code.
  if (Version == 2) e.crc_delta = -static_cast<int32_t>(testing::Crc32Of(Data));
  return e;
}

// Pieces of any size give the keystream and the code that one piece gives.
TEST(ZipAesCipher, PiecesContinueTheStream) {
  const std::string data = Noise(70000, 5);
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (uint8_t strength : {1, 2, 3}) {
    SCOPED_TRACE(int(strength));
    TZipAesCipher whole("pw", strength, salt), pieces("pw", strength, salt);
    std::string a = data, b = data;
    whole.Encrypt(reinterpret_cast<uint8_t*>(a.data()), a.size());
    size_t at = 0;
    // These steps add up to 69717 bytes, so the call below encrypts the last 283 of the 70000.
    // Steps of 15, 16 and 17 end just before, on and just after a 16-byte boundary, and the 0 step
    // feeds an empty piece.
    for (size_t step : {1, 15, 16, 17, 4099, 33, 0, 65536}) {
      const size_t n = std::min(step, b.size() - at);
      pieces.Encrypt(reinterpret_cast<uint8_t*>(b.data()) + at, n);
      at += n;
    }
    pieces.Encrypt(reinterpret_cast<uint8_t*>(b.data()) + at, b.size() - at);
    EXPECT_TRUE(a == b);
    // Guards against an Encrypt that leaves the bytes unchanged, which would also pass the
    // equality above.
    EXPECT_NE(a.substr(0, 64), data.substr(0, 64));
    uint8_t code_a[kAesCodeSize], code_b[kAesCodeSize];
    whole.AuthenticationCode(code_a);
    pieces.AuthenticationCode(code_b);
    EXPECT_EQ(std::memcmp(code_a, code_b, kAesCodeSize), 0);
  }
}

TEST(AesEntries, ExtractWithTheRightPassword) {
  for (uint8_t strength : {1, 2, 3}) {
    for (uint16_t version : {1, 2}) {
      // A zero-byte entry still carries salt, check and code, so the empty case exercises the
      // header and the code without any body.
      for (size_t size : {size_t{0}, size_t{1}, size_t{100000}}) {
        SCOPED_TRACE(::testing::Message() << "strength " << int(strength) << ", AE-" << version
                                          << ", " << size << " bytes");
        const std::string data = Noise(size, 9);
        Opened o({AesEntry(data, strength, version)});
        o.archive->Password = "pw";
        o.archive->ExtractMatching("*.*");
        EXPECT_TRUE(o.failures.empty());
        EXPECT_TRUE(o.dir.Read("out/secret.bin") == data);
      }
    }
  }
}

TEST(AesEntries, FailuresLeaveNoFile) {
  struct Case {
    const char* what;
    FixtureEntry entry;
    const char* password;
    int32_t code;
  };
  const std::string data = Noise(50000, 3);
  std::vector<Case> cases;
  cases.push_back({"wrong password", AesEntry(data, 3, 2), "wrong", 4});
  {
    FixtureEntry e = AesEntry(data, 3, 2);
    // Offset 25020 falls inside the encrypted body, past the 18 header bytes of strength 3.
    e.packed[20 + 25000] ^= 1;
    cases.push_back({"flipped data byte", e, "pw", 92});
  }
  {
    FixtureEntry e = AesEntry(data, 1, 1);
    // The last byte belongs to the authentication code, so the data decrypts but the compared code
    // differs.
    e.packed.back() ^= 0x80;
    cases.push_back({"flipped code byte", e, "pw", 92});
  }
  {
    FixtureEntry e = AesEntry(data, 3, 1);
    // AE-1 keeps the CRC-32, so the authentication passes and the CRC check alone rejects the
    // entry with code 23.
    e.crc_delta = 1;
    cases.push_back({"AE-1 with a wrong CRC-32", e, "pw", 23});
  }
  {
    FixtureEntry e = AesEntry(data, 3, 2);
    // Removing 4 bytes shortens the code behind the data, not the data itself.
    e.packed.resize(e.packed.size() - 4);
    cases.push_back({"code cut short", e, "pw", 92});
  }
  {
    FixtureEntry e = AesEntry(data, 3, 2);
    e.local_extra = e.central_extra = "";
    cases.push_back({"no AES field", e, "pw", 90});
  }
  {
    FixtureEntry e = AesEntry(data, 3, 2);
    e.central_extra[10] = 98;  // PPMd inside
    e.local_extra = e.central_extra;
    cases.push_back({"unsupported method inside", e, "pw", 90});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o({c.entry});
    o.archive->Password = c.password;
    o.archive->ExtractMatching("*.*");
    ASSERT_EQ(o.failures.size(), 1u);
    EXPECT_EQ(o.failures[0].code, c.code);
    // Only the archive remains, so a failure must remove any partly written output.
    EXPECT_EQ(o.dir.Files(), (std::vector<std::string>{"a.zip"}));
  }
}

// With more than one thread allowed, a large entry's code is computed beside the decryption: the
// same entries extract, and the same tampering fails without leaving a file.
TEST(AesEntries, LargeEntriesAuthenticatedOnTheirOwnThread) {
  // The data is 3 MiB. Flips fall on the first body byte, 1 MiB in and the last byte; 18 skips the
  // strength-3 salt and check.
  const std::string data = Noise(3 << 20, 4);
  for (int32_t threads : {1, 2}) {
    for (size_t flip : {size_t{0}, size_t{1} << 20, data.size() - 1}) {
      for (bool tampered : {false, true}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads, byte " << flip
                                          << (tampered ? " flipped" : " kept"));
        FixtureEntry e = AesEntry(data, 3, 2);
        if (tampered) e.packed[18 + flip] ^= 0x10;
        Opened o({e});
        o.archive->Password = "pw";
        o.archive->ExtractionThreads = threads;
        o.archive->ExtractMatching("*.*");
        if (tampered) {
          ASSERT_EQ(o.failures.size(), 1u);
          EXPECT_EQ(o.failures[0].code, 92);
          EXPECT_EQ(o.dir.Files(), (std::vector<std::string>{"a.zip"}));
        } else {
          EXPECT_TRUE(o.failures.empty());
          EXPECT_TRUE(o.dir.Read("out/secret.bin") == data);
        }
      }
    }
  }
}

// A wrong password is found from the check bytes alone: nothing is decrypted or written.
TEST(AesEntries, WrongPasswordDecryptsNothing) {
  FixtureEntry e = AesEntry(Noise(1000, 1), 3, 2);
  // The stream sits in a unique_ptr because the decoder keeps a reference to the slot, not to the
  // stream.
  std::unique_ptr<TStream> stream = std::make_unique<TMemoryStream>();
  stream->Write(e.packed.data(), static_cast<int32_t>(e.packed.size()));
  stream->Seek(0, soFromBeginning);
  TZipAesExtra extra;
  // The default TZipAesExtra must give the same 18 header bytes as the strength-3 entry for the
  // checks below to hold.
  TAbAesDecoder decoder(extra, stream);
  decoder.Password = "wrong";
  int asked = 0;
  // Three passwords are tried: "wrong", "still wrong", then "pw". That is within the default of 3
  // retries, so the hook is asked twice.
  decoder.NeedPassword = [&](TObject*, std::string& P) { P = ++asked < 2 ? "still wrong" : "pw"; };
  EXPECT_EQ(decoder.CheckHeader(), 18);
  EXPECT_EQ(asked, 2);
  // The position stops after the header, so no body byte was read.
  EXPECT_EQ(stream->Position(), 18);
}

}  // namespace
}  // namespace zipkit
