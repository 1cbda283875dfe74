#!/bin/sh
# The speed figures of the threads and single-core work in one run, one after another, each
# ours beside its peer: saving, extracting and testing over threads (threads_command.sh), the
# inflate and level 1 deflate summaries of the in-process benchmarks, and listing a million
# entries (list_command.sh). Run it on an idle machine; it prints the time and the load
# average between the parts. Takes about ten minutes.
#
#   bench/speed_figures.sh [BUILD] [BENCH_DATA] [N]   (BUILD: a native build, N: processors)
set -eu
HERE=$(dirname "$0")
BUILD=$(realpath "${1:-build/native}")
DATA=$(realpath "${2:-../shared/bench-data}")
N=${3:-$(nproc)}
load() { echo "== $1; $(date +%T), load: $(cut -d' ' -f1-3 /proc/loadavg)"; }

load "threads: saving, extracting, testing"
TMPDIR=${TMPDIR:-/dev/shm} sh "$HERE/threads_command.sh" "$BUILD/zipkit" "$DATA" "$N"

load "inflate, one core"
# Three rounds in random order, each file's median kept: a burst of other work on the machine
# then spoils one round of a few benchmarks, not a file's figure.
"$BUILD/bench/inflate_bench" --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true 2>/dev/null | sed -n '/^file /,$p'

load "deflate level 1, one core"
"$BUILD/bench/deflate_bench" --benchmark_min_time=0.2 --benchmark_filter=/L1/ 2>/dev/null |
  sed -n '/^file /,$p'

load "listing a million entries"
RUNS=5 TMPDIR=${TMPDIR:-/dev/shm} bash "$HERE/list_command.sh" "$BUILD/zipkit" 1000000
load "done"
