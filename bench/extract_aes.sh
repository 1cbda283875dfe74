#!/usr/bin/env bash
# Whole-command timing: `zipkit extract` of one stored ~200 MB AES-256 entry (written by zipkit
# add --encrypt aes256), beside the same archive without encryption and beside 7-Zip, in one
# hyperfine run. Usage: bench/extract_aes.sh [path/to/zipkit]
set -euo pipefail
python3 "$(dirname "$0")/../scripts/tools.py" need hyperfine 7z
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/native/zipkit}")
data=../shared/bench-data/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq 1 18); do cat "$data"/large/*; done > "$work/data.bin"
ls -l "$work/data.bin"
cd "$work"
"$cli" add aes.zip data.bin --method store --encrypt aes256 --password bench > /dev/null
"$cli" add plain.zip data.bin --method store > /dev/null

hyperfine --warmup 1 --runs 10 --prepare "rm -rf out-aes out-plain out-7z" \
  -n "zipkit aes-256" "$cli extract aes.zip -d out-aes --password bench" \
  -n "zipkit stored" "$cli extract plain.zip -d out-plain" \
  -n "7z aes-256" "7z x -y -pbench -oout-7z aes.zip"
"$cli" extract aes.zip -d out-check --password bench > /dev/null
cmp data.bin out-check/data.bin && echo "zipkit output identical to the source"
