#!/usr/bin/env bash
# Installs what is missing, builds the release program and runs the example
# case in a fresh folder run/example (the program reads and writes its
# working directory). The build folder and its settings are those of
# scripts/test.sh, so the program run here is the one the tests check; only
# the program itself is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case_dir=${1:-$root/examples/tube}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUBE_TESTS=ON >/dev/null
cmake --build "$root/build/release" --target tubestretch

run_dir=$root/run/example
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp -r "$case_dir"/. "$run_dir"/
cd "$run_dir"
"$root/build/release/tubestretch" | tee console.log
echo
echo "Outputs are in $run_dir (console log in console.log)."
