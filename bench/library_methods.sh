#!/usr/bin/env bash
# Whole-command timing: `zipkit extract` of a bzip2, LZMA, XZ and Zstandard entry beside the
# library's own command decoding the same data (bzip2 -d, xz -d, xz -d --format=lzma, zstd -d),
# each pair in one hyperfine run. The content is the Canterbury large corpus, concatenated
# (~11 MB); the ZIP entries are written by zipkit itself (--method), the plain files by the
# commands at the matching level. Usage: bench/library_methods.sh [path/to/zipkit]
set -euo pipefail
python3 "$(dirname "$0")/../scripts/tools.py" need hyperfine bzip2 xz zstd
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/native/zipkit}")
data=../shared/bench-data/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat "$data"/large/* > "$work/data.bin"
ls -l "$work/data.bin"
cd "$work"
bzip2 -k -9 -c data.bin > data.bz2
xz -k -6 -c data.bin > data.xz
xz -k -6 --format=lzma -c data.bin > data.lzma
zstd -q -9 -c data.bin > data.zst

for method in bzip2 lzma xz zstd; do
  "$cli" add "$method.zip" data.bin --method "$method" --level 9 > /dev/null
done

run() {  # name, zip, peer command
  hyperfine --warmup 1 --runs 5 --prepare "rm -rf out" \
    -n "zipkit $1" "$cli extract $2 -d out" \
    -n "$3" "$3 > out.bin"
}
run bzip2 bzip2.zip "bzip2 -dc data.bz2"
run lzma lzma.zip "xz -dc --format=lzma data.lzma"
run xz xz.zip "xz -dc data.xz"
run zstd zstd.zip "zstd -dc data.zst"
