#!/usr/bin/env bash
# Fuzzes the disk image reader (containers and FAT) with libFuzzer:
#   fuzz.sh [SECONDS] [WORKERS]      (default: 30 seconds, 1 worker)
# Builds with clang only the disk module and the target (nothing else of
# VELKO), seeds the corpus in build/fuzz/corpus from disks our own writers
# lay out, and fails on any crash, hang (10 s per input), leak, memory
# blow-up or sanitizer report; the input that did it is left in
# build/fuzz/artifacts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
workers=${2:-1}
out="$top/build/fuzz"
mkdir -p "$out/corpus"
# The disk module and the one Shift-JIS primitive of the machine it uses.
module=("$top/src/platform/base/sjis.cc")
for f in "$top"/src/platform/disk/*.cc; do
  case "$(basename "$f")" in *_test.cc | testutil*) continue ;; esac
  module+=("$f")
done
flags=(-std=c++17 -g -O1 -Wall -Wextra -I"$top/src")
sources=("${module[@]}" "$top"/src/platform/base/sjis.h "$top"/src/platform/disk/*.h "$top"/tests/fuzz/image_fuzz.cc "$top"/tests/fuzz/seeds/main.cc)
stale=0
for f in "$out/image_fuzz" "$out/image_seeds"; do
  [ -x "$f" ] || stale=1
  for s in "${sources[@]}"; do [ "$s" -nt "$f" ] && stale=1; done
done
if [ "$stale" -eq 1 ]; then
  clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${module[@]}" "$top/tests/fuzz/image_fuzz.cc" -o "$out/image_fuzz"
  clang++ "${flags[@]}" "${module[@]}" "$top/tests/fuzz/seeds/main.cc" -o "$out/image_seeds"
fi
"$out/image_seeds" "$out/corpus"

artifacts="$out/artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1600000
      -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then
  args+=(-fork="$workers")
fi
status=0
(cd "$out" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ./image_fuzz "${args[@]}" "$out/corpus") || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
  echo "fuzz: the image reader failed (status $status); the inputs are in $artifacts" >&2
  exit 1
fi
echo "fuzz: no findings in $seconds s"
