#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the example need.
# Idempotent: only missing packages are installed; nothing is asked.
set -euo pipefail

packages=(
  g++ cmake ninja-build make          # compiler and build
  libgtest-dev libgmock-dev           # unit tests
  libsuitesparse-dev                  # UMFPACK, the sparse direct solver
  libopenblas0-pthread                # fast BLAS under UMFPACK, safe for concurrent solves
  python3 python3-meshio              # reading the result files back in a test
  valgrind                            # a test runs the program under it
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
