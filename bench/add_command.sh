#!/bin/sh
# Whole-command timing: `zipkit add --level 5` beside Info-ZIP `zip -5`, both compressing the
# same 51 MB mixed tree (text, compressed archives, random bytes, 2000 small files) made from
# the benchmark data; then the two archive sizes. Needs hyperfine.
#
#   bench/add_command.sh [ZIPKIT] [BENCH_DATA]
set -eu
python3 "$(dirname "$0")/../scripts/tools.py" need hyperfine zip
ZIPKIT=$(realpath "${1:-build/native/zipkit}")
DATA=$(realpath "${2:-../shared/bench-data}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
TREE=$WORK/tree

sh "$(dirname "$0")/mixed_tree.sh" "$TREE" "$DATA"
echo "tree: $(du -sb "$TREE" | cut -f1) bytes in $(find "$TREE" -type f | wc -l) files"

cd "$TREE"
hyperfine --warmup 1 --runs 5 --prepare "rm -f $WORK/ours.zip $WORK/peer.zip" \
  -n "zipkit add --level 5" "$ZIPKIT add $WORK/ours.zip . --recurse --level 5" \
  -n "zip -5" "zip -q -r -5 $WORK/peer.zip ."
"$ZIPKIT" add "$WORK/ours.zip" . --recurse --level 5
zip -q -r -5 "$WORK/peer.zip" .
echo "archive: zipkit $(stat -c %s "$WORK/ours.zip") bytes, zip $(stat -c %s "$WORK/peer.zip") bytes"
