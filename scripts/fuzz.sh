#!/usr/bin/env bash
# Fuzzes the case-input readers with libFuzzer for a few minutes (not part of
# the tests). Usage: scripts/fuzz.sh [seconds]. Crashing inputs are written to
# fuzz/crashes/ and belong, once fixed, in tests/driver/fixtures/fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}

command -v clang++ >/dev/null || {
  [ "$(id -u)" -eq 0 ] && apt-get update -qq && apt-get install -y -qq clang libclang-rt-14-dev
}
mkdir -p "$root/build/fuzz" "$root/fuzz/crashes"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" "$root/fuzz/fuzz_input.cpp" \
  "$root/src/driver/listread.cpp" "$root/src/driver/input.cpp" "$root/src/base/records.cpp" \
  "$root/src/output/textrec.cpp" "$root/src/output/outfile.cpp" "$root/src/output/stop.cpp" \
  -Wl,--wrap=_Z10FatalErrorRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE \
  -o "$root/build/fuzz/fuzz_input"
corpus=$(mktemp -d)
cp "$root"/fuzz/corpus/* "$root"/examples/tube/*.txt "$corpus"/ 2>/dev/null || true
"$root/build/fuzz/fuzz_input" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$root/fuzz/crashes/" "$corpus"
