#!/usr/bin/env bash
# Times whole vorlix runs, process start included, in each mode on two bundled
# pictures, and prints the best and median wall time and the median CPU time
# of N runs (default 5):
#   bash tools/time_runs.sh [N]
# Then, from the stage benchmarks, the time of reading the rocket and writing
# its preview alone, and how much a whole hi-res run costs beyond those two
# (as ratios of CPU times, which a busy machine disturbs least).
# Builds build/release (with the benchmarks when Google Benchmark is found)
# when it is missing or out of date. Work files go to a temporary folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
runs="${1:-5}"

if [ ! -f "$build/CMakeCache.txt" ] ||
   ! grep -q '^VORLIX_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=ON >/dev/null ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target vorlix >/dev/null
have_bench=0
if grep -q '^VORLIX_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake --build "$build" -j 2 --target vorlix_bench >/dev/null && have_bench=1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/tests/data/pictures/rocket_640x427.png" "$root/tests/data/pictures/camera_512x512_grey.jpg" \
   "$work/"
cd "$work"

# Prints the best and median wall time and the median CPU time (user plus
# system), in milliseconds, over $runs runs of vorlix with the words given.
# CPU time is the steadier figure on a busy machine.
time_vorlix() {
  local log="$work/times" TIMEFORMAT='%3R %3U %3S'
  : >"$log"
  for ((i = 0; i < runs; i++)); do
    { time "$build/vorlix" "$@" >/dev/null 2>&1; } 2>>"$log"
  done
  local mid=$(((runs + 1) / 2)) best med c
  best=$(awk '{ printf "%.1f\n", $1 * 1000 }' "$log" | sort -n | head -n 1)
  med=$(awk '{ printf "%.1f\n", $1 * 1000 }' "$log" | sort -n | sed -n "${mid}p")
  c=$(awk '{ printf "%.1f\n", ($2 + $3) * 1000 }' "$log" | sort -n | sed -n "${mid}p")
  echo "$best $med $c"
}

declare -A cpu
printf '%-40s %10s %10s %10s\n' "run ($runs times)" "best ms" "median ms" "CPU ms"
report() {
  local label="$1" best med c
  shift
  read -r best med c < <(time_vorlix "$@")
  cpu["$label"]=$c
  printf '%-40s %10s %10s %10s\n' "$label" "$best" "$med" "$c"
}
report "vorlix (no file: process start)"
for pic in rocket_640x427.png camera_512x512_grey.jpg; do
  report "-hgr $pic" -hgr "$pic"
  report "-dhgr $pic" -dhgr "$pic"
  report "-dhgr -pack $pic" -dhgr -pack "$pic"
  report "-3200 -q 16 $pic" -3200 -q 16 "$pic"
  report "-shr -q 16 $pic" -shr -q 16 "$pic"
done

if [ "$have_bench" -eq 0 ]; then
  echo "(no stage figures: build with -DVORLIX_BENCH=ON and Google Benchmark installed)"
  exit 0
fi

# Stage figures in milliseconds, by benchmark name.
declare -A stage
while IFS=, read -r name ms; do stage["$name"]=$ms; done < <(
  "$build/vorlix_bench" --benchmark_filter='readPicture/png|write_png_|convert' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"$/ {
      gsub(/"/, "", $1); sub(/_median$/, "", $1)
      scale = $5 == "us" ? 0.001 : $5 == "ns" ? 0.000001 : 1
      printf "%s,%.3f\n", $1, $4 * scale }')

echo
echo "stage benchmarks, rocket_640x427.png (median CPU time of 3, ms):"
start=${cpu["vorlix (no file: process start)"]}
for mode in hgr dhgr; do
  read_ms=${stage["readPicture/png"]}
  write_ms=${stage["writePreview/write_png_$mode"]}
  conv_ms=${stage["convert/$mode"]}
  run_ms=${cpu["-$mode rocket_640x427.png"]}
  awk -v m="$mode" -v r="$read_ms" -v w="$write_ms" -v c="$conv_ms" -v run="$run_ms" \
      -v s="$start" 'BEGIN {
    printf "%-5s read %.2f + preview %.2f = %.2f; conversion in process %.2f (ratio %.2f);\n",
           m, r, w, r + w, c, c / (r + w)
    printf "      whole run (CPU) %.2f (ratio %.2f), less process start %.2f (ratio %.2f)\n",
           run, run / (r + w), run - s, (run - s) / (r + w) }'
done
