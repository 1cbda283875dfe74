#!/usr/bin/env bash
# Whole-command timings of large archives, ours beside the peers in one hyperfine run each:
#  1. `zipkit list` beside `unzip -l` on 100,000 entries written by Python's zipfile (ZIP64 end
#     record);
#  2. `zipkit list` of one archive of 100,000 entries in three forms that differ only in their
#     records: classic (the count wrapped modulo 65,536, as old writers left it), with the ZIP64
#     end record and locator, and with every central record's sizes and offset in a ZIP64 field;
#  3. `zipkit test` beside `7z t` and `unzip -tq` on a stored entry of 5 GiB, the archive in
#     memory (/dev/shm, or the temporary folder) so that the page cache holds it.
# Needs hyperfine, unzip and 7z. Usage: bench/zip64_command.sh [path/to/zipkit]
set -euo pipefail
python3 "$(dirname "$0")/../scripts/tools.py" need hyperfine unzip 7z
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/native/zipkit}")
work=$(mktemp -d)
big=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$big"' EXIT

python3 - "$work" <<'PY'
import struct, sys, zipfile, zlib
work = sys.argv[1]
with zipfile.ZipFile(work + '/python.zip', 'w') as z:
    for i in range(100000):
        z.writestr('d%03d/entry%06d.txt' % (i // 1000, i), b'entry %d\n' % i)

# One set of entries, three forms of its records.
def archive(form):
    local, central = bytearray(), bytearray()
    for i in range(100000):
        name, data = b'd%03d/file%06d.txt' % (i % 100, i), b'entry %d\n' % i
        crc, offset = zlib.crc32(data), len(local)
        local += struct.pack('<IHHHHHIIIHH', 0x04034B50, 10, 0, 0, 0x6000, 0x5821, crc,
                             len(data), len(data), len(name), 0) + name + data
        if form == 'extra fields':
            extra = struct.pack('<HHQQQ', 1, 24, len(data), len(data), offset)
            sizes, offset, needed = (0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFF, 45
        else:
            extra, sizes, needed = b'', (len(data), len(data)), 10
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x031E, needed, 0, 0, 0x6000,
                               0x5821, crc, *sizes, len(name), len(extra), 0, 0, 0,
                               0o100644 << 16, offset) + name + extra
    out = local + central
    if form == 'classic':
        count = 100000 & 0xFFFF
    else:
        count = 0xFFFF
        out += struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, 100000, 100000,
                           len(central), len(local))
        out += struct.pack('<IIQI', 0x07064B50, 0, len(local) + len(central), 1)
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(central),
                       len(local) if form == 'classic' else 0xFFFFFFFF, 0)
    return out

for form, name in (('classic', 'classic'), ('end record', 'zip64-end'),
                   ('extra fields', 'zip64-fields')):
    with open('%s/%s.zip' % (work, name), 'wb') as f:
        f.write(archive(form))
PY
for a in python classic zip64-end zip64-fields; do
  [ "$("$cli" list -q "$work/$a.zip" | grep -c entry)" -eq 100000 ]
done

echo "== 1. list: 100,000 entries of Python's zipfile ($(stat -c %s "$work/python.zip") bytes)"
hyperfine --warmup 1 --runs 10 -N \
  -n "zipkit list" "$cli list $work/python.zip" \
  -n "unzip -l" "unzip -l $work/python.zip"

echo "== 2. list: the same 100,000 entries, classic and ZIP64 records"
hyperfine --warmup 1 --runs 10 -N \
  -n "classic" "$cli list $work/classic.zip" \
  -n "ZIP64 end record" "$cli list $work/zip64-end.zip" \
  -n "ZIP64 extra fields" "$cli list $work/zip64-fields.zip"

# A stored entry of 5 GiB of zeros with a few marks, ZIP64 sizes, offsets and end record.
python3 - "$big/big.zip" <<'PY'
import struct, sys, zlib
size, name = 5 << 30, b'big.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 45, 0, 0, 0, 0x5821, 0, 0xFFFFFFFF,
                    0xFFFFFFFF, len(name), 20) + name + struct.pack('<HHQQ', 1, 16, size, size)
crc = 0
with open(sys.argv[1], 'wb') as f:
    f.write(local)
    block = bytes(8 << 20)
    for at in range(0, size, len(block)):
        piece = block[:min(len(block), size - at)]
        crc = zlib.crc32(piece, crc)
        f.write(piece)
    f.seek(14)
    f.write(struct.pack('<I', crc))
    f.seek(0, 2)
    directory = f.tell()
    extra = struct.pack('<HHQQ', 1, 16, size, size)
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x031E, 45, 0, 0, 0, 0x5821, crc,
                          0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0o100644 << 16,
                          0) + name + extra
    f.write(central)
    f.write(struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central),
                        directory))
    f.write(struct.pack('<IIQI', 0x07064B50, 0, directory + len(central), 1))
    f.write(struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), 0xFFFFFFFF, 0))
PY
echo "== 3. test: one stored entry of 5 GiB ($(stat -c %s "$big/big.zip") bytes, in $big)"
"$cli" test "$big/big.zip"
hyperfine --warmup 1 --runs 3 -N --export-json "$work/test.json" \
  -n "zipkit test" "$cli test $big/big.zip" \
  -n "7z t" "7z t $big/big.zip"
hyperfine --runs 1 -N -n "unzip -tq" "unzip -tq $big/big.zip"
python3 - "$work/test.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))['results']:
    print('%-12s %.2f GB/s (mean of %d runs)' % (r['command'], (5 << 30) / r['mean'] / 1e9,
                                                len(r['times'])))
PY
