#!/usr/bin/env bash
# Fuzzes the readers of outside data with libFuzzer, one target after the
# other, each for its share of the time:
#   fuzz.sh [SECONDS] [WORKERS]      (default: 30 seconds in all, 1 worker)
#   image     the disk image reader (containers and FAT)
#   listrec   the backup-list record reader
#   lhaheader velko-lha's decoding of archive member headers, over liblhasa
#   diskarchive archives of disks: libarchive's listing, the names sorted
#             into disks, the image members opened
#   flux      the flux image containers (SCP, HFE, KryoFlux) and the decoder
# Builds with clang (a CMake tree in build/fuzz/cmake, VELKO_FUZZ=ON) the
# targets of tests/fuzz and only the libraries they link, seeds each corpus in build/fuzz/<target>/corpus (disks our own
# writers lay out, well-formed list lines, small archives of the LZH
# corpus, small flux disks of the tests' track synthesizer), and fails on any crash, hang (10 s per input), leak, memory
# blow-up or sanitizer report; the input that did it is left in
# build/fuzz/<target>/artifacts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
workers=${2:-1}
out="$top/build/fuzz"
mkdir -p "$out"

cmake -S "$top" -B "$out/cmake" -DCMAKE_CXX_COMPILER=clang++ -DVELKO_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$out/cmake" -j "$jobs" \
  --target image_fuzz image_seeds listrec_fuzz lhaheader_fuzz flux_fuzz flux_seeds diskarchive_fuzz
bin="$out/cmake/tests/fuzz"

mkdir -p "$out/image/corpus"
"$bin/image_seeds" "$out/image/corpus"

mkdir -p "$out/listrec/corpus"
# Well-formed lines of each kind: numbers aligned left and right, a
# Shift-JIS path, a path of 63 bytes and a longer one, a line without LF.
seed=0
for line in \
  '#1     12     960315 231502       20 C:\DOC\MEMO.TXT' \
  '#     1     12 50401  91502       21 C:\DOC\SUB\A.TXT  ' \
  '-D     3      991231 000000       2A C:\BIG\DATA.BIN' \
  'D      2     13     1     3     C:\BIG\DATA.BIN' \
  'D1     4     -7     2     3     C:\BIG\DATA.BIN' \
  $'#2     999999 000101 235959       ff C:\\\x95\x5C\x8E\x9A\\\x83\x8C.TXT' \
  "#1     1      800101 000000       01 C:\\$(printf 'A%.0s' {1..60})" \
  "#1     1      800101 000000       01 C:\\$(printf 'B%.0s' {1..59})"$'\x82\xa0' \
  '#32767 2147483647 999999 999999 FFFF C:\X'; do
  seed=$((seed + 1))
  printf '%s\r\n' "$line" >"$out/listrec/corpus/line$seed"
done
printf '%s' '#1     1      000101 120000       20 C:\LAST.TXT' >"$out/listrec/corpus/nolf"

mkdir -p "$out/lhaheader/corpus"
# The small archives of the corpus: every header level, subdirectories,
# symbolic links, Shift-JIS names, the archivers of several machines.
find "$top/tests/data/lzh-corpus" -type f -size -8k \( -name '*.lzh' -o -name '*.lzs' -o -name '*.LZH' \) |
  while read -r f; do
    cp "$f" "$out/lhaheader/corpus/$(basename "$(dirname "$f")")_$(basename "$f")"
  done

mkdir -p "$out/diskarchive/corpus"
# Small archives of each kind that the tools at hand write: a disk folder
# with its ID file beside a small image, under hostile names too; the first
# byte names the kind to the target (0 zip, 3 tar, 4 tar.gz, 5 a bare .gz).
work=$(mktemp -d)
mkdir -p "$work/in/disk1" "$work/in/set"
printf '#    1\r\n' >"$work/in/disk1/KMADSKNO.TXT"
head -c 2048 "$out/image/corpus/$(ls "$out/image/corpus" | head -n 1)" >"$work/in/set/fd1.d88"
seed_of() {   # seed_of BYTE NAME FILE
  { printf "\\x$1"; cat "$3"; } >"$out/diskarchive/corpus/$2"
}
if command -v zip >/dev/null; then
  (cd "$work/in" && zip -q -r "$work/a.zip" disk1 set) && seed_of 00 zip "$work/a.zip"
fi
(cd "$work/in" && tar -cf "$work/a.tar" disk1 set ../in/set/fd1.d88 2>/dev/null) && seed_of 03 tar "$work/a.tar"
(cd "$work/in" && tar -czf "$work/a.tgz" disk1 set) && seed_of 04 tgz "$work/a.tgz"
gzip -c "$work/in/set/fd1.d88" >"$work/a.gz" && seed_of 05 gz "$work/a.gz"
rm -rf "$work"

mkdir -p "$out/flux/corpus"
"$bin/flux_seeds" "$out/flux/corpus"

targets=(image listrec lhaheader flux diskarchive)
share=$(( (seconds + ${#targets[@]} - 1) / ${#targets[@]} ))
failed=()
for t in "${targets[@]}"; do
  artifacts="$out/$t/artifacts"
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  args=(-max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -max_len=1600000
        -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ "$workers" -gt 1 ]; then
    args+=(-fork="$workers")
  fi
  echo "=== fuzz: $t, $share s ==="
  status=0
  (cd "$out/$t" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$bin/${t}_fuzz" "${args[@]}" corpus) || status=$?
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    echo "fuzz: $t failed (status $status); the inputs are in $artifacts" >&2
    failed+=("$t")
  fi
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings in $seconds s"
