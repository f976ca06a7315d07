#!/usr/bin/env bash
# Times one run over 40 pictures (copies of the bundled ones) in the mode
# given (default -dhgr) with -j 1 and with -j N (default 2), alternating the
# two a few times, and prints the best wall times and their ratio.
#   bash tools/time_parallel.sh [N] [mode options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-2}"
shift || true
mode=("$@")
[ ${#mode[@]} -gt 0 ] || mode=(-dhgr)
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target vorlix >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pics=()
for i in $(seq 1 8); do
  for p in rocket_640x427.png camera_512x512_grey.jpg horse_400x328.png logo_500x500_rgba.png \
           logo_200x200_1cpp.xpm; do
    cp "$root/tests/data/pictures/$p" "$work/$i-$p"
    pics+=("$i-$p")
  done
done
cd "$work"
best() { sort -n | head -n 1; }
one=()
many=()
TIMEFORMAT='%3R'
for round in 1 2 3; do
  one+=("$( { time "$build/vorlix" -j 1 "${mode[@]}" "${pics[@]}" >/dev/null; } 2>&1 )")
  many+=("$( { time "$build/vorlix" -j "$jobs" "${mode[@]}" "${pics[@]}" >/dev/null; } 2>&1 )")
done
t1=$(printf '%s\n' "${one[@]}" | best)
tn=$(printf '%s\n' "${many[@]}" | best)
echo "${#pics[@]} pictures, ${mode[*]}: -j 1 best ${t1}s, -j $jobs best ${tn}s, ratio $(awk -v a="$tn" -v b="$t1" 'BEGIN { printf "%.2f", a / b }')"
