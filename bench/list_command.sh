#!/usr/bin/env bash
# Whole-command timing and peak memory of `zipkit list` beside `unzip -l`, `7z l` and
# `bsdtar -tvf` on archives of 100,000 and 1,000,000 small entries written by Python's zipfile
# (more than 65,535 entries: a ZIP64 end record), one hyperfine run per archive; then each
# command's peak memory (/usr/bin/time) and its bytes per entry beyond the name:
#   (peak RSS - peak RSS of listing an empty archive) / entries - average name length.
# Needs hyperfine, unzip, 7z, bsdtar. Usage: bench/list_command.sh [path/to/zipkit] [ENTRIES...]
# (default entries: 100000 1000000; RUNS sets hyperfine's runs, default 10).
set -euo pipefail
python3 "$(dirname "$0")/../scripts/tools.py" need hyperfine unzip 7z bsdtar /usr/bin/time
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/native/zipkit}")
shift || true
sizes=("${@:-100000 1000000}")
read -r -a sizes <<<"${sizes[*]}"
runs=${RUNS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak() {  # peak RSS in KiB of one run of the command, its output thrown away
  /usr/bin/time -f "%M" "$@" >/dev/null 2>"$work/time" || true
  tail -1 "$work/time"
}

python3 -c "import zipfile, sys; zipfile.ZipFile(sys.argv[1], 'w').close()" "$work/empty.zip"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in "${sizes[@]}"; do
  archive="$work/list$n.zip"
  # Names dNNN/entryNNNNNNN.txt (20 bytes), 1,000 entries a folder.
  python3 - "$archive" "$n" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(int(sys.argv[2])):
        z.writestr('d%03d/entry%07d.txt' % (i // 1000, i), b'entry %d\n' % i)
PY
  name_length=20
  echo "== $n entries: $(stat -c %s "$archive") bytes"
  [ "$("$cli" list -q "$archive" | wc -l)" -eq "$n" ]
  hyperfine --warmup 1 --runs "$runs" -N \
    -n "zipkit list" "$cli list $archive" \
    -n "unzip -l" "unzip -l $archive" \
    -n "7z l" "7z l $archive" \
    -n "bsdtar -tvf" "bsdtar -tvf $archive"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-12s %12s %12s %16s\n' command "peak KiB" "empty KiB" "bytes/entry"
  for command in "$cli list" "unzip -l" "7z l" "bsdtar -tvf"; do
    empty=$(peak $command "$work/empty.zip")
    full=$(peak $command "$archive")
    per_entry=$(python3 -c "print(f'{($full - $empty) * 1024 / $n - $name_length:.1f}')")
    printf '%-12s %12s %12s %16s\n' "${command##*/}" "$full" "$empty" "$per_entry"
  done
done
