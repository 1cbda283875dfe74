// Builds ZIP bytes for tests, field by field and independently of the record classes, so that
// every field (and every fault) is under the test's control: the little-endian fields, the
// records one by one (LocalHeader, CentralHeader, EndRecord, BuildZip) and whole archives of
// fixture entries, compressed or encrypted (ZipFixture, TestZip).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_cursor.h"
#include "tests/support/crc.h"
#include "zip/zdecoder.h"

namespace zipkit::testing {

using Bytes = std::vector<uint8_t>;

inline std::string Le16(uint32_t v) {
  std::string s;
  TByteWriter(s).U16(static_cast<uint16_t>(v));
  return s;
}
inline std::string Le32(uint32_t v) {
  std::string s;
  TByteWriter(s).U32(v);
  return s;
}
inline void Put16(Bytes& B, uint32_t V) {
  const std::string s = Le16(V);
  B.insert(B.end(), s.begin(), s.end());
}
inline void Put32(Bytes& B, uint32_t V) {
  const std::string s = Le32(V);
  B.insert(B.end(), s.begin(), s.end());
}
inline void PutText(Bytes& B, const std::string& S) { B.insert(B.end(), S.begin(), S.end()); }

// The little-endian field at offset At of a record's bytes (a field past the end throws).
inline uint16_t Le16At(std::string_view S, size_t At) {
  return TByteReader(S.substr(std::min(At, S.size()))).U16();
}
inline uint32_t Le32At(std::string_view S, size_t At) {
  return TByteReader(S.substr(std::min(At, S.size()))).U32();
}

struct ZipEntry {
  ZipEntry(std::string Name = "", std::string Data = "")
      : name(std::move(Name)), data(std::move(Data)) {}

  std::string name;
  std::string data;  // stored as is
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;  // not checked by loading
  uint16_t disk = 0;
  uint32_t external = 0x20;
  std::string extra;
  std::string comment;
  uint16_t time = 0x6000;
  uint16_t date = 0x5A21;
};

// Every field of a local header or a central record, as it is written. The comment, the disk,
// the attributes and the offset are the central record's only.
struct HeaderFields {
  uint16_t made_by = 20;
  uint16_t version_needed = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0x6000;  // 12:00:00
  uint16_t date = 0x5A21;  // 2025-01-01
  uint32_t crc = 0;
  uint32_t packed = 0;
  uint32_t unpacked = 0;
  std::string name, extra, comment;
  uint16_t disk = 0;
  uint16_t internal = 0;
  uint32_t external = 0;
  uint32_t offset = 0;
};

inline std::string LocalRecord(const HeaderFields& f) {
  std::string r = Le32(0x04034B50);
  for (const uint32_t v : {f.version_needed, f.flags, f.method, f.time, f.date}) r += Le16(v);
  for (const uint32_t v : {f.crc, f.packed, f.unpacked}) r += Le32(v);
  r += Le16(static_cast<uint32_t>(f.name.size()));
  r += Le16(static_cast<uint32_t>(f.extra.size()));
  return r + f.name + f.extra;
}

inline std::string CentralRecord(const HeaderFields& f) {
  std::string r = Le32(0x02014B50);
  for (const uint32_t v : {f.made_by, f.version_needed, f.flags, f.method, f.time, f.date})
    r += Le16(v);
  for (const uint32_t v : {f.crc, f.packed, f.unpacked}) r += Le32(v);
  for (const size_t n : {f.name.size(), f.extra.size(), f.comment.size()})
    r += Le16(static_cast<uint32_t>(n));
  r += Le16(f.disk);
  r += Le16(f.internal);
  r += Le32(f.external);
  r += Le32(f.offset);
  return r + f.name + f.extra + f.comment;
}

// The records of a ZipEntry: its data stored as is, made by Unix 2.0.
inline HeaderFields FieldsOf(const ZipEntry& e) {
  HeaderFields f;
  f.made_by = 0x0314;
  f.flags = e.flags;
  f.method = e.method;
  f.time = e.time;
  f.date = e.date;
  f.crc = e.crc;
  f.packed = f.unpacked = static_cast<uint32_t>(e.data.size());
  f.name = e.name;
  f.extra = e.extra;
  f.comment = e.comment;
  f.disk = e.disk;
  f.external = e.external;
  return f;
}

inline std::string LocalHeader(const ZipEntry& e) { return LocalRecord(FieldsOf(e)); }

inline std::string CentralHeader(const ZipEntry& e, uint32_t offset) {
  HeaderFields f = FieldsOf(e);
  f.offset = offset;
  return CentralRecord(f);
}

struct EndFields {
  uint16_t disk = 0;
  uint16_t start_disk = 0;
  uint16_t entries_on_disk = 0;
  uint16_t total = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
  std::string comment;
  int32_t comment_length = -1;  // -1: the comment's own length
};

inline std::string EndRecord(const EndFields& f) {
  const uint32_t length = f.comment_length >= 0 ? static_cast<uint32_t>(f.comment_length)
                                                : static_cast<uint32_t>(f.comment.size());
  return Le32(0x06054B50) + Le16(f.disk) + Le16(f.start_disk) + Le16(f.entries_on_disk) +
         Le16(f.total) + Le32(f.size) + Le32(f.offset) + Le16(length) + f.comment;
}

// Bytes with With written over them from At on (a damaged copy of an archive).
inline std::string Patched(std::string Bytes, size_t At, const std::string& With) {
  Bytes.replace(At, With.size(), With);
  return Bytes;
}

// A single-volume archive behind Stub (whose length the offsets count).
inline std::string BuildZip(const std::vector<ZipEntry>& entries, const std::string& comment = "",
                            const std::string& stub = "") {
  std::string out = stub;
  std::string directory;
  for (const ZipEntry& e : entries) {
    directory += CentralHeader(e, static_cast<uint32_t>(out.size()));
    out += LocalHeader(e) + e.data;
  }
  EndFields end;
  end.entries_on_disk = end.total = static_cast<uint16_t>(entries.size());
  end.size = static_cast<uint32_t>(directory.size());
  end.offset = static_cast<uint32_t>(out.size());
  end.comment = comment;
  return out + directory + EndRecord(end);
}

// Bytes that no method can shrink much, so packed and unpacked sizes stay alike.
inline std::string Noise(size_t N, uint32_t Seed) {
  std::string s(N, '\0');
  uint32_t x = Seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

struct FixtureEntry {
  std::string name;
  std::string data;          // what the entry holds, uncompressed
  std::string packed;        // the bytes stored; empty: data (method 0)
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t version_needed = 20;
  uint16_t made_by = 20;     // high byte: host (3 for Unix)
  uint32_t external_attributes = 0;
  uint16_t time = 0x6000;    // 12:00:00
  uint16_t date = 0x5A21;    // 2025-01-01
  std::string password;      // encrypt with this (flag bit 0 is set)
  bool crc_in_descriptor = false;  // local header with zero CRC and sizes (flag bit 3)
  bool time_check = false;   // encryption header checked against the time, as streamed ones
  // Deviations of the local header from the central record.
  std::string local_name;    // "" : same as name
  std::string local_extra, central_extra;
  std::optional<uint32_t> crc;       // stored instead of the data's CRC-32
  std::optional<uint32_t> unpacked;  // stored instead of the data's size (data left empty)
  int32_t crc_delta = 0;     // added to the CRC-32 in both records
  int32_t unpacked_delta = 0;  // added to the uncompressed size in both records
  int32_t packed_delta = 0;    // added to the compressed size in both records
};

class ZipFixture {
 public:
  void Add(const FixtureEntry& e) { entries_.push_back(e); }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out, central;
    for (const FixtureEntry& e : entries_) {
      const uint32_t offset = static_cast<uint32_t>(out.size());
      std::string body = e.packed.empty() && e.method == 0 ? e.data : e.packed;
      const uint32_t crc = e.crc.value_or(Crc32Of(e.data)) + e.crc_delta;
      uint16_t flags = e.flags;
      if (!e.password.empty()) {
        flags |= 1;
        body = Encrypt(e, body, crc);
      }
      if (e.crc_in_descriptor) flags |= 8;
      const auto packed = static_cast<uint32_t>(body.size() + e.packed_delta);
      const auto unpacked =
          static_cast<uint32_t>(e.unpacked.value_or(e.data.size()) + e.unpacked_delta);
      HeaderFields f;
      f.made_by = e.made_by;
      f.version_needed = e.version_needed;
      f.flags = flags;
      f.method = e.method;
      f.time = e.time;
      f.date = e.date;
      // A streamed entry's local header leaves the CRC-32 and sizes to the descriptor.
      if (!e.crc_in_descriptor) {
        f.crc = crc;
        f.packed = packed;
        f.unpacked = unpacked;
      }
      f.name = e.local_name.empty() ? e.name : e.local_name;
      f.extra = e.local_extra;
      PutText(out, LocalRecord(f));
      PutText(out, body);
      if (e.crc_in_descriptor) {
        Put32(out, 0x08074B50);
        Put32(out, crc);
        Put32(out, packed);
        Put32(out, unpacked);
      }
      f.crc = crc;
      f.packed = packed;
      f.unpacked = unpacked;
      f.name = e.name;
      f.extra = e.central_extra;
      f.external = e.external_attributes;
      f.offset = offset;
      PutText(central, CentralRecord(f));
    }
    const auto count = static_cast<uint16_t>(entries_.size());
    EndFields end;
    end.entries_on_disk = end.total = count;
    end.size = static_cast<uint32_t>(central.size());
    end.offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    PutText(out, EndRecord(end));
    return out;
  }

 private:
  // The encryption header (checked against the CRC, or the time for streamed entries) and the
  // encrypted body. The header's ten leading bytes are fixed rather than random, so that whether
  // a wrong password happens to pass the check byte (one time in 256) is the same in every run.
  static std::string Encrypt(const FixtureEntry& e, const std::string& body, uint32_t crc) {
    std::unique_ptr<TStream> unused = std::make_unique<TMemoryStream>();
    const bool by_time = e.crc_in_descriptor || e.time_check;
    const uint32_t check = by_time ? static_cast<uint32_t>(e.time) << 16 : crc;
    TAbZDecoder cipher(e.password, unused, check, true);
    std::string data(12, '\0');
    for (int i = 0; i < 10; ++i) data[i] = static_cast<char>(0x5A + 29 * i);
    data[10] = static_cast<char>(check >> 16);
    data[11] = static_cast<char>(check >> 24);
    data += body;
    cipher.ResetKeys();
    cipher.EncryptBuffer(reinterpret_cast<uint8_t*>(data.data()),
                         static_cast<int32_t>(data.size()));
    return data;
  }

  std::vector<FixtureEntry> entries_;
};

// A stored entry of the install payload's tests.
struct TTestEntry {
  std::string Name;  // "/" between folders; a trailing "/" makes a folder entry
  std::string Data;
  uint16_t Time = 0x4C41;  // 09:34:02
  uint16_t Date = 0x5861;  // 2024-03-01
  bool BadCrc = false;     // store a CRC-32 that does not match the data
};

inline Bytes TestZip(const std::vector<TTestEntry>& Entries) {
  ZipFixture zip;
  for (const TTestEntry& t : Entries) {
    FixtureEntry e;
    e.name = t.Name;
    e.data = t.Data;
    e.version_needed = 10;
    e.time = t.Time;
    e.date = t.Date;
    e.external_attributes = t.Name.ends_with("/") ? 0x10 : 0x20;
    if (t.BadCrc) e.crc_delta = 0x5A5A5A5A;
    zip.Add(e);
  }
  return zip.Bytes();
}

}  // namespace zipkit::testing
