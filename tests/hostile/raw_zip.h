// Builds ZIP bytes record by record with every field under the test's control, for the shapes
// an honest writer never makes: central records that share or overlap local entries, sizes that
// lie, names as long as the format allows.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/zip_builder.h"

namespace zipkit::testing {

struct TRawEntry {
  std::string Name;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint32_t Crc = 0;
  uint32_t Packed = 0;
  uint32_t Unpacked = 0;
  uint32_t Offset = 0;  // of the local header (central records only)
};

// The records of E: dated 2025-01-01 12:00, a file with the archive bit.
inline HeaderFields FieldsOf(const TRawEntry& E) {
  HeaderFields f;
  f.flags = E.Flags;
  f.method = E.Method;
  f.crc = E.Crc;
  f.packed = E.Packed;
  f.unpacked = E.Unpacked;
  f.name = E.Name;
  f.external = 0x20;
  f.offset = E.Offset;
  return f;
}

inline void PutLocal(Bytes& B, const TRawEntry& E) { PutText(B, LocalRecord(FieldsOf(E))); }
inline void PutCentral(Bytes& B, const TRawEntry& E) { PutText(B, CentralRecord(FieldsOf(E))); }

// Appends the end record for a directory that begins at DirectoryStart and ends here.
inline void PutEnd(Bytes& B, uint32_t DirectoryStart, uint32_t Entries) {
  EndFields end;
  end.entries_on_disk = end.total = static_cast<uint16_t>(Entries > 0xFFFF ? 0xFFFF : Entries);
  end.size = static_cast<uint32_t>(B.size()) - DirectoryStart;
  end.offset = DirectoryStart;
  PutText(B, EndRecord(end));
}

// zlib's raw deflate of Data at its best level.
inline Bytes Deflate(const Bytes& Data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(Data.size())));
  z.next_in = const_cast<Bytef*>(Data.data());
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace zipkit::testing
