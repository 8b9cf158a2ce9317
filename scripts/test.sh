#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests in build/release
# (the same build scripts/run-example.sh makes, so what is tested is what
# ships) and runs them, all cores at once in a random order; then builds them
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them once
# more (this includes short two-variant runs of the program). Any failure or
# sanitizer report fails the command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/setup.sh"

echo "== Tests"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUBE_TESTS=ON >/dev/null
cmake --build "$root/build/release" -j "$jobs"
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs" --schedule-random

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUBE_TESTS=ON -DTUBE_SANITIZE=ON >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" --schedule-random
