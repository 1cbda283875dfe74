#!/bin/sh
# Scaling of the zipkit tool over threads, in hyperfine runs (five rounds for saving, ten for
# the shorter extracting and testing), ours beside the peers on the same input:
#   - add --level 5 of the 51 MB mixed tree (bench/mixed_tree.sh) with --threads 1 and N,
#     beside zip -5;
#   - add --level 5 of one 52 MB file (the large corpus four times over and 10 MiB of random
#     bytes) with --threads 1 and N, beside pigz -6 -p N (the anchor of parallel deflate);
#   - extract and test of the tree's archive with --threads 1 and N, beside unzip and unzip -t.
# Then the archive sizes and each command's peak memory.
#
#   bench/threads_command.sh [ZIPKIT] [BENCH_DATA] [N]   (N: the number of processors)
set -eu
python3 "$(dirname "$0")/../scripts/tools.py" need hyperfine zip unzip pigz /usr/bin/time
ZIPKIT=$(realpath "${1:-build/native/zipkit}")
DATA=$(realpath "${2:-../shared/bench-data}")
N=${3:-$(nproc)}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
TREE=$WORK/tree

sh "$(dirname "$0")/mixed_tree.sh" "$TREE" "$DATA"
mkdir -p "$WORK/one"
for i in 1 2 3 4; do cat "$DATA"/corpus/large/*; done > "$WORK/one/big.bin"
head -c 10485760 "$TREE/binary/random.bin" >> "$WORK/one/big.bin"
echo "tree: $(du -sb "$TREE" | cut -f1) bytes in $(find "$TREE" -type f | wc -l) files;" \
     "one file: $(stat -c %s "$WORK/one/big.bin") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"

cd "$TREE"
hyperfine --warmup 1 --runs 5 --prepare "rm -f $WORK/t1.zip $WORK/tn.zip $WORK/peer.zip" \
  -n "add --threads 1" "$ZIPKIT add $WORK/t1.zip . --recurse --level 5 --threads 1 -q" \
  -n "add --threads $N" "$ZIPKIT add $WORK/tn.zip . --recurse --level 5 --threads $N -q" \
  -n "zip -5" "zip -q -r -5 $WORK/peer.zip ."

cd "$WORK/one"
hyperfine --warmup 1 --runs 5 --prepare "rm -f $WORK/b1.zip $WORK/bn.zip big.bin.gz" \
  -n "one file, add --threads 1" "$ZIPKIT add $WORK/b1.zip big.bin --level 5 --threads 1 -q" \
  -n "one file, add --threads $N" "$ZIPKIT add $WORK/bn.zip big.bin --level 5 --threads $N -q" \
  -n "one file, pigz -6 -p $N" "pigz -6 -p $N -k big.bin"

cd "$WORK"
rm -f t1.zip && (cd "$TREE" && "$ZIPKIT" add "$WORK/t1.zip" . --recurse --level 5 --threads 1 -q)
hyperfine --warmup 2 --runs 10 --prepare "rm -rf $WORK/x1 $WORK/xn $WORK/xu" \
  -n "extract --threads 1" "$ZIPKIT extract t1.zip -d x1 --threads 1 -q" \
  -n "extract --threads $N" "$ZIPKIT extract t1.zip -d xn --threads $N -q" \
  -n "unzip" "unzip -q t1.zip -d xu"
hyperfine --warmup 2 --runs 10 \
  -n "test --threads 1" "$ZIPKIT test t1.zip --threads 1 -q" \
  -n "test --threads $N" "$ZIPKIT test t1.zip --threads $N -q" \
  -n "unzip -t" "unzip -tq t1.zip"

rm -f t1.zip tn.zip peer.zip b1.zip bn.zip one/big.bin.gz
for cmd in "$ZIPKIT add $WORK/t1.zip . --recurse --level 5 --threads 1 -q" \
           "$ZIPKIT add $WORK/tn.zip . --recurse --level 5 --threads $N -q" \
           "zip -q -r -5 $WORK/peer.zip ."; do
  (cd "$TREE" && /usr/bin/time -f "%M KB peak: $cmd" sh -c "$cmd")
done
(cd one && /usr/bin/time -f "%M KB peak: add one file --threads $N" "$ZIPKIT" add "$WORK/bn.zip" big.bin --level 5 --threads "$N" -q)
(cd one && "$ZIPKIT" add "$WORK/b1.zip" big.bin --level 5 --threads 1 -q && pigz -6 -p "$N" -k big.bin)
echo "sizes: tree --threads 1 $(stat -c %s t1.zip), --threads $N $(stat -c %s tn.zip), zip -5 $(stat -c %s peer.zip);" \
     "one file --threads 1 $(stat -c %s b1.zip), --threads $N $(stat -c %s bn.zip), pigz -6 $(stat -c %s one/big.bin.gz)"
