#!/bin/bash
# The flow solve across tube sizes and grids: tubes of 4, 20 and 60 mm outer
# diameter, wall thickness 3 to 0.1 mm where the wall fits, 3 to 17 nodes
# across the wall, two time steps each. Prints per case the exit status,
# the wall time per step (set-up included), the residual the solver log shows
# as accepted (or "-" when no solve left one above 1e-4), and the relative
# change of the tube's volume between set-up and the end.
#
# The grid along the axis and around is the one a user would choose: elements
# about four wall thicknesses long both ways, at least 21 x 20 nodes (the
# example's) and at most 41 x 40; with 9 or more nodes across the wall the
# grid along and around stays at 21 x 20, since the factorisation's cost
# grows steeply with the nodes across (17 x 21 x 20 already takes some 40 s a
# step, and 17 x 41 x 31 on a 4 x 0.1 mm tube some 4 minutes and 4 GB).
#
# A fourth argument "full" keeps the user's grid along and around at every
# nx (minutes a step for 17 nodes across on 41 x 31 and beyond).
#
# Usage: bench/solver_table.sh [tubestretch] [diameters] [nx values] [full]
# e.g.   bench/solver_table.sh build/release/tubestretch "4 20" "3 9"
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$here/build/release/tubestretch}")
diameters=${2:-"4 20 60"}
nxs=${3:-"3 5 9 13 17"}
full=${4:-}
thicknesses="3 2 1 0.5 0.25 0.1"
example=$here/examples/tube
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-6s %-6s %-11s %-6s %-8s %-10s %-10s %s\n' "D mm" "t mm" "nx*ny*nz" "exit" "s/step" "residual" "dV/V" "message"
for D in $diameters; do
  for t in $thicknesses; do
    # The wall must leave a bore.
    awk -v D="$D" -v t="$t" 'BEGIN { exit !(2 * t < D) }' || continue
    read -r rin rout len ny0 nz0 power spot < <(awk -v D="$D" -v t="$t" 'BEGIN {
      pi = 3.141592653589793; rout = D / 2; rin = rout - t
      len = 3 * D; if (len < 20) len = 20
      le = 4 * t                                   # element length: four wall thicknesses
      ny = int(len / le + 0.5) + 1; if (ny < 21) ny = 21; if (ny > 41) ny = 41
      nz = int(pi * D / le + 0.5); if (nz < 20) nz = 20; if (nz > 40) nz = 40
      area = pi * (rout * rout - rin * rin)
      power = 700 * area / 113.097                 # the example: 700 W on 20 x 2 mm
      spot = D / 2; if (spot > 6) spot = 6
      printf "%g %g %g %d %d %.1f %g\n", rin, rout, len, ny, nz, power, spot }')
    for nx in $nxs; do
      ny=$ny0; nz=$nz0
      if [ "$nx" -ge 9 ] && [ "$full" != full ]; then ny=21; nz=20; fi
      end=$(awk -v nz="$nz" 'BEGIN { printf "%.6f", 2.5 * 2 / nz }')  # two steps: dTau = 2 / nz s at 30 rev/min
      c=$work/D${D}_t${t}_nx${nx}
      mkdir -p "$c"
      { printf '%d nx\n%d ny\n%d nz\n' "$nx" "$ny" "$nz"; sed -n 4,7p "$example/ParametersConst.txt"
        echo "1 nVar"; sed -n 9,14p "$example/ParametersConst.txt"; } > "$c/ParametersConst.txt"
      awk -v rin="$rin" -v rout="$rout" -v len="$len" -v end="$end" -v p="$power" -v spot="$spot" '
        NR == 3 { print rin " Rin"; next }
        NR == 4 { print rout " Rout"; next }
        NR == 5 { print len " Length"; next }
        NR == 8 { print "0.0 1.00 0.20 30.0 " p; next }
        NR == 9 { print end " 1.00 0.20 30.0 " p; next }
        NR == 12 { print spot " SpotDiameter"; next }
        NR == 13 { print len / 2 " SpotY0"; next }
        { print }' "$example/var1_input.txt" > "$c/var1_input.txt"
      start=$(date +%s.%N)
      (cd "$c" && "$exe" > console.log 2> err.log)
      status=$?
      stop=$(date +%s.%N)
      perstep=$(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.2f", (b - a) / 2 }')
      residual=$(sed -n 's/.*Flow system solution accepted with backward error \([^ ,]*\).*/\1/p' "$c/var1_solver.txt" 2>/dev/null | head -1)
      dv=$(awk '/Volume ok, iVar=/ { sub(/\r$/, ""); v[n++] = $NF } END { if (n == 2) printf "%.1e", (v[1] - v[0]) / v[0]; else print "-" }' "$c/console.log")
      message=$(grep -h -m1 -E 'ERROR|error|Out of memory|too large' "$c/console.log" "$c/err.log" | head -1)
      printf '%-6s %-6s %-11s %-6s %-8s %-10s %-10s %s\n' "$D" "$t" "$nx*$ny*$nz" "$status" "$perstep" "${residual:--}" "$dv" "$message"
      rm -rf "$c"
    done
  done
done
