#!/usr/bin/env bash
# Interrupts super hi-res conversions at random moments, RUNS times each with
# SIGINT, SIGTERM and SIGKILL, and counts what they leave: no temporary file
# may stay, and every output present must be complete.
#   bash tools/check_interrupts.sh [path/to/vorlix] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "${1:-$root/build/release/vorlix}")"
runs="${2:-50}"
picture="$root/tests/data/pictures/rocket_640x427.png"
[ -x "$exe" ] || { echo "no vorlix at $exe (build it, or give its path)"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# How long one uninterrupted run takes, to spread the signals over it.
cp "$picture" "$work/p.png"
start=$(date +%s%N)
(cd "$work" && "$exe" -3200 p.png >/dev/null 2>&1)
full_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "one run takes ${full_ms} ms; interrupting ${runs} runs per signal"

# Whether $1 is a whole PNG (it ends with the IEND chunk).
complete_png() { [ "$(tail -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ]; }

temps=0
partial=0
for sig in INT TERM KILL; do
  left=0
  for ((i = 0; i < runs; i++)); do
    dir="$work/run"
    rm -rf "$dir"
    mkdir "$dir"
    cp "$picture" "$dir/p.png"
    (cd "$dir" && exec "$exe" -3200 p.png >/dev/null 2>&1) &
    pid=$!
    sleep "$(awk -v ms="$full_ms" -v r="$RANDOM" 'BEGIN { printf "%.3f", ms * 1.1 * r / 32768 / 1000 }')"
    kill -s "$sig" "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for f in "$dir"/* "$dir"/.[!.]*; do
      [ -e "$f" ] || continue
      case "$(basename "$f")" in
        p.png) ;;
        p_3200.png) complete_png "$f" || { partial=$((partial + 1)); echo "partial: $f"; } ;;
        p.C0.0002) [ -s "$f" ] || { partial=$((partial + 1)); echo "empty: $f"; } ;;
        *) temps=$((temps + 1)); left=$((left + 1)); echo "left behind by SIG$sig: $(basename "$f")" ;;
      esac
    done
  done
  echo "SIG$sig: $runs runs, $left temporary files left"
done
echo "temporary files left: $temps; partial outputs: $partial"
[ $temps = 0 ] && [ $partial = 0 ]
