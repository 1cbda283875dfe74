#!/usr/bin/env bash
# Whole-command timing of `zipkit delete` beside `7z d`: half of 160,000 small entries (the
# names ending in an odd digit) are deleted from a fresh copy of the archive each run, in one
# hyperfine run. Needs hyperfine and 7z. Usage: bench/delete_command.sh [path/to/zipkit]
set -euo pipefail
python3 "$(dirname "$0")/../scripts/tools.py" need hyperfine 7z
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/native/zipkit}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same entries twice: with the classic end record (the count modulo 65,536, as old tools
# wrote it; we read no ZIP64 records) for us, and from Python's zipfile, with ZIP64 records,
# for 7-Zip, which reports the classic one as damaged.
python3 - "$work/classic.zip" "$work/zip64.zip" <<'PY'
import struct, sys, zipfile, zlib
names = [b'f%06d.txt' % i for i in range(160000)]
local, central = bytearray(), bytearray()
for name in names:
    head = struct.pack('<HHHHHIII', 10, 0, 0, 0, 0x21, zlib.crc32(b'x'), 1, 1)
    central += struct.pack('<IH', 0x02014B50, 20) + head + struct.pack(
        '<HHHHHII', len(name), 0, 0, 0, 0, 0x20, len(local)) + name
    local += struct.pack('<I', 0x04034B50) + head + struct.pack('<HH', len(name), 0) + name + b'x'
count = len(names) & 0xFFFF
end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(central), len(local), 0)
open(sys.argv[1], 'wb').write(local + central + end)
with zipfile.ZipFile(sys.argv[2], 'w') as z:
    for name in names:
        z.writestr(zipfile.ZipInfo(name.decode(), (1980, 1, 1, 0, 0, 0)), b'x')
PY
masks="*1.txt *3.txt *5.txt *7.txt *9.txt"
cp "$work/classic.zip" "$work/check.zip"
"$cli" delete "$work/check.zip" $masks
[ "$("$cli" list "$work/check.zip" | grep -c 'txt')" -eq 80000 ]

hyperfine --runs 3 -N \
  -n "zipkit delete" --prepare "cp $work/classic.zip $work/ours.zip" \
  "$cli delete $work/ours.zip $masks" \
  -n "7z d" --prepare "cp $work/zip64.zip $work/peer.zip" "7z d $work/peer.zip $masks"
