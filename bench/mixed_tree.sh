#!/bin/sh
# Makes the 51 MB mixed tree the command benchmarks share, from the benchmark data: the
# Canterbury and large corpora twice, the old DOS archives, 10 MiB of random bytes and 2000
# small text files in 40 folders.
#
#   bench/mixed_tree.sh TREE BENCH_DATA
set -eu
TREE=$1
DATA=$2
mkdir -p "$TREE/text/a" "$TREE/text/b" "$TREE/archives" "$TREE/binary" "$TREE/small"
cp "$DATA"/corpus/canterbury/* "$DATA"/corpus/large/* "$TREE/text/a/"
cp "$DATA"/corpus/canterbury/* "$DATA"/corpus/large/* "$TREE/text/b/"
cp "$DATA"/legacy/*.ZIP "$TREE/archives/"
python3 - "$TREE" <<'PY'
import os, random, sys
tree = sys.argv[1]
rng = random.Random(1)
with open(os.path.join(tree, 'binary', 'random.bin'), 'wb') as f:
    f.write(rng.randbytes(10 << 20))
bible = open(os.path.join(tree, 'text', 'a', 'bible.txt'), 'rb').read()
for i in range(2000):
    d = os.path.join(tree, 'small', 'd%02d' % (i % 40))
    os.makedirs(d, exist_ok=True)
    start = (i * 4099) % (len(bible) - 8192)
    with open(os.path.join(d, 'f%04d.txt' % i), 'wb') as f:
        f.write(bible[start:start + 1024 + (i * 37) % 7168])
PY
