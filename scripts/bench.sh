#!/usr/bin/env bash
# Builds VELKO (release) and runs every benchmark of bench/, printing one
# table of times and ratios: velko-lha beside lhasa and jlha, the format-2
# pass beside cp and cp -r, a 40-floppy format-0 restore beside a loop of
# lhasa x, the format-0 scale bench, start-up CPU and system calls per
# restored file. The inputs are made once with mkset and jlha and kept in
# build/bench-data (about 1.5 GB; VELKO_BENCH_DATA to put them elsewhere).
#
#   bench.sh [--runs N] [--only NAME,...]   (restore_bench --list names the cases)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/bootstrap.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" \
  --target velko velko-lha mkset format0_scale restore_bench floor flux_bench
data="${VELKO_BENCH_DATA:-$top/build/bench-data}"
exec "$build/bench/restore_bench" --bin "$build" --data "$data" "$@"
