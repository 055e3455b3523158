#!/usr/bin/env bash
# Builds VELKO twice (release, and AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite under both; then, when clang is there, a
# short fuzz run of the readers of outside data.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/bootstrap.sh"
jobs=$(nproc 2>/dev/null || echo 2)
bash "$top/scripts/build.sh" "$top/build/release" -DCMAKE_BUILD_TYPE=Release
# The sanitizer build is optimised lightly and carries line tables only: it
# compiles in half the time of -O2 -g and its reports still name file and line.
bash "$top/scripts/build.sh" "$top/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKO_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for b in release asan; do
  echo "=== tests: $b ==="
  (cd "$top/build/$b" && ctest --output-on-failure -j "$jobs" --timeout 300)
done
# CTest runs each case in a process of its own; the whole binary once, in an
# order of its own, shows a test that leans on what another left behind.
seed=${VELKO_TEST_SEED:-$(( $(date +%s) % 100000 ))}
echo "=== tests: release, the whole binary shuffled, seed $seed ==="
(cd "$top/build/release" && ./velko_tests --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1)
if command -v clang++ >/dev/null 2>&1; then
  echo "=== fuzz: readers of outside data ==="
  bash "$top/scripts/fuzz.sh"
fi
