#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests and runs them;
# then builds them again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them once more (this includes short two-variant runs of the
# program). Any failure or sanitizer report fails the command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/setup.sh"

echo "== Tests"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs"

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# -O1 keeps the sanitizer build quick and its reports readable.
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1" -DTUBE_SANITIZE=ON >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"
