#!/usr/bin/env bash
# The library as an outside project meets it.
#   check.sh install BUILD_DIR SOURCE_DIR   cmake --install into a temporary prefix, then the
#                                          consumer through find_package (static library) and
#                                          pkg-config (shared library), and the examples
#   check.sh subdirectory SOURCE_DIR        the consumer with zipkit as its add_subdirectory
#   check.sh examples BIN_DIR               the example programs, one after the other
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check.sh: $*" >&2; exit 1; }

# Runs a consumer binary in a fresh folder; it creates, lists and reads an archive there.
run_consumer() {
  local dir="$work/run.$1"; shift
  mkdir "$dir"
  "$@" "$dir" > "$dir.out" || fail "consumer $* failed"
  grep -q ' greeting.txt$' "$dir.out" && grep -q ' notes.txt$' "$dir.out" ||
    fail "consumer listed: $(cat "$dir.out")"
  unzip -tq "$dir/two.zip" > /dev/null || fail "unzip rejects the consumer's archive"
}

case "$1" in
install)
  build=$2 source=$3 prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" > /dev/null
  pcdir=$(dirname "$(find "$prefix" -name zipkit.pc)")
  libdir=$(dirname "$pcdir")
  for f in "$prefix/bin/zipkit" "$prefix/share/man/man1/zipkit.1" "$libdir/libzipkit.a" \
           "$libdir/libzipkit.so" "$libdir/cmake/zipkit/zipkitConfig.cmake"; do
    [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
  done
  # Only the library's own headers, which include nothing but each other and the standard library.
  headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
  [ "$headers" = "./zipkit/entry.h ./zipkit/error.h ./zipkit/reader.h ./zipkit/writer.h ./zipkit/zipkit.h " ] ||
    fail "installed headers: $headers"
  if grep -h '#include "' "$prefix"/include/zipkit/*.h | grep -v '#include "zipkit/'; then
    fail "an installed header includes the engine"
  fi

  cmake -S "$here/consumer" -B "$work/by-package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
  cmake --build "$work/by-package" > /dev/null
  run_consumer package "$work/by-package/consumer"

  export PKG_CONFIG_PATH="$pcdir"
  # shellcheck disable=SC2046  # the flags are words
  c++ -std=c++17 "$here/consumer/consumer.cpp" -o "$work/by-pkg-config" $(pkg-config --cflags --libs zipkit)
  libs=$(LD_LIBRARY_PATH="$libdir" ldd "$work/by-pkg-config")
  [[ $libs == *"$libdir/libzipkit.so"* ]] || fail "pkg-config did not link the shared library"
  LD_LIBRARY_PATH="$libdir" run_consumer pkg-config "$work/by-pkg-config"

  cmake -S "$source/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
  cmake --build "$work/examples" > /dev/null
  "$0" examples "$work/examples"
  ;;
subdirectory)
  source=$2
  cmake -S "$here/consumer" -B "$work/sub" -G Ninja -DZIPKIT_SOURCE="$source" > /dev/null
  cmake --build "$work/sub" -j2 > /dev/null
  run_consumer subdirectory "$work/sub/consumer"
  # Our tests, benchmarks and fuzzing stay out of someone else's build.
  [ ! -e "$work/sub/zipkit/zipkit_tests" ] || fail "the tests were built in a subproject"
  ;;
examples)
  bin=$2
  cd "$work"
  printf 'second file\n' > second.txt
  "$bin/create" new.zip second.txt
  "$bin/list" new.zip > list.out
  grep -q ' hello.txt$' list.out && grep -q ' second.txt$' list.out || fail "list: $(cat list.out)"
  [ "$("$bin/read_entry" new.zip second.txt)" = "second file" ] || fail "read_entry"
  if "$bin/list" missing.zip 2> err.out; then fail "list opened a missing archive"; fi
  [ ! -e missing.zip ] || fail "list created missing.zip"
  grep -q "missing.zip" err.out || fail "list's error names no archive: $(cat err.out)"
  ;;
*) fail "unknown mode $1" ;;
esac
echo "check.sh $1: ok"
