#!/usr/bin/env bash
# Where a whole vorlix run spends its time, in each mode on a bundled picture:
# the instructions of the whole process, counted by valgrind's callgrind over
# every thread, split into start-up and exit (dynamic loading, relocations,
# static constructors: everything outside main and the threads it starts) and
# the stages inside; then the wall and CPU time of N plain runs (default 5).
#   bash tools/profile.sh [N]
#   VORLIX_BIN=path/to/vorlix bash tools/profile.sh       # another build
#   VORLIX_BEFORE=path/to/old/vorlix bash tools/profile.sh # old and new side by side
# With VORLIX_BEFORE each mode gets a line per build, and their timed runs
# alternate, so that a busy machine slows both alike. Builds build/release
# when needed and installs valgrind (tools/deps.sh) when missing. Instruction
# counts repeat from run to run; wall times vary on a machine shared with
# other work.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
bash "$root/tools/deps.sh" valgrind >&2
bin="${VORLIX_BIN:-}"
if [ -z "$bin" ]; then
  build="$root/build/release"
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 2 --target vorlix >/dev/null
  bin="$build/vorlix"
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
bins=("$(absolute "$bin")")
names=("")
if [ -n "${VORLIX_BEFORE:-}" ]; then
  bins=("$(absolute "$VORLIX_BEFORE")" "${bins[0]}")
  names=("before" "after")
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/tests/data/pictures/rocket_280x192.png" "$root/tests/data/pictures/rocket_640x480.jpg" \
   "$work/"
cd "$work"

# Inclusive instructions, in millions, of the first function in the
# callgrind_annotate listing $1 whose name starts with $2; "-" when none ran.
stage() {
  awk -v f="$2" '
    index($0, ":" f) { n = $1; gsub(",", "", n); printf "%.1f", n / 1e6; found = 1; exit }
    END { if (!found) printf "-" }' "$1"
}

# a + b - c - ... over the numbers given, "-" counting as 0.
sum() { awk 'BEGIN { s = 0; for (i = 1; i < ARGC; i++) s += ARGV[i] == "-" ? 0 : ARGV[i]; printf "%.1f", s }' "$@"; }

# Prints the instruction columns (millions) of binary $1 run with the words
# after it; leaves the total and the line palette search in $total, $search.
count() {
  local exe="$1"
  shift
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$exe" "$@" \
    >/dev/null 2>"$work/cg.err" || { cat "$work/cg.err" >&2; exit 1; }
  callgrind_annotate --inclusive=yes "$work/cg.out" >"$work/cg.txt" 2>/dev/null
  local t="$work/cg.txt" main threads helpers read scale encode preview outside
  total=$(awk '/PROGRAM TOTALS/ { n = $1; gsub(",", "", n); printf "%.1f", n / 1e6; exit }' "$t")
  main=$(stage "$t" "main ")
  threads=$(stage "$t" "start_thread ")  # every thread but the first
  # Older builds read whole pictures (imageFrom*) and scaled them after;
  # newer ones scale row by row as they read (readScaled*, scaleAddRow).
  read=$(stage "$t" "readScaled")
  [ "$read" != "-" ] || read=$(stage "$t" "imageFrom")
  scale=$(stage "$t" "scaleAddRow(")
  [ "$scale" != "-" ] || scale=$(stage "$t" "imageScale(")
  encode=$(stage "$t" "hgrDither(")
  [ "$encode" != "-" ] || encode=$(stage "$t" "dhgrDither(")
  if [ "$encode" = "-" ]; then
    # The super hi-res encoder and the searches its helper threads run.
    encode=$(stage "$t" "GS320DitherWith(")
    helpers=$(awk 'index($0, "_M_run") && index($0, "LineJob") {
      n = $1; gsub(",", "", n); printf "%.1f", n / 1e6; exit }' "$t")
    [ "$encode" = "-" ] || encode=$(sum "$encode" "${helpers:-0}")
  fi
  search=$(stage "$t" "GS320DitherPaletteLines(")
  preview=$(stage "$t" "write_png(")
  # A -3200 preview encoded beside the dithering, on its own thread.
  [ "$preview" != "-" ] || preview=$(stage "$t" "encodeFedRows(")
  outside=$(sum "$total" "-$main" "-${threads/#-/0}")
  printf '%8s %8s %7s %7s %8s %8s %8s' "$total" "$outside" "$read" "$scale" "$encode" \
    "$search" "$preview"
}

# Runs every binary $runs times with the words given, alternating, and
# leaves each run's wall and CPU (user + system) milliseconds in $work/ms.<k>.
timing() {
  local TIMEFORMAT='%3R %3U %3S' k
  for k in "${!bins[@]}"; do : >"$work/ms.$k"; done
  for ((i = 0; i < runs; i++)); do
    for k in "${!bins[@]}"; do
      { time "${bins[$k]}" "$@" >/dev/null 2>&1; } 2>"$work/t"
      awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/t" >>"$work/ms.$k"
    done
  done
}

# Median and best wall time and median CPU time of binary k's runs.
times() {
  local f="$work/ms.$1" mid=$(((runs + 1) / 2))
  printf '%8s %8s %8s' "$(cut -d' ' -f1 "$f" | sort -n | sed -n "${mid}p")" \
    "$(cut -d' ' -f1 "$f" | sort -n | head -n 1)" "$(cut -d' ' -f2 "$f" | sort -n | sed -n "${mid}p")"
}

for k in "${!bins[@]}"; do echo "${names[$k]:-vorlix}: ${bins[$k]}"; done
echo "Instructions in millions, all threads; each stage counts what it calls (the"
echo "-3200 encoding includes its line palette search and, in newer builds, the reading"
echo "and scaling). Times in ms over $runs runs."
printf '%-44s %8s %8s %7s %7s %8s %8s %8s %8s %8s %8s\n' run total outside read scale encode \
  search preview wall-med wall-min cpu-med
declare -A rest
line() {
  local label="$1" k
  shift
  timing "$@"
  for k in "${!bins[@]}"; do
    printf '%-44s ' "$label${names[$k]:+ (${names[$k]})}"
    count "${bins[$k]}" "$@"
    printf ' '
    times "$k"
    printf '\n'
    rest[$k]=$(sum "$total" "-$search")
  done
}
line "no picture (start, usage, exit)"
line "-hgr rocket_280x192.png" -hgr rocket_280x192.png
line "-dhgr rocket_280x192.png" -dhgr rocket_280x192.png
# A fixed seed makes the super hi-res counts repeat (older builds without
# -seed skip the two words).
line "-3200 rocket_640x480.jpg (quality 16)" -3200 -seed 1 rocket_640x480.jpg
for k in "${!bins[@]}"; do
  echo "-3200${names[$k]:+ (${names[$k]})}: ${rest[$k]} M instructions outside the line palette search"
done
echo "Targets: -hgr and -dhgr at most 40 M instructions; -3200 at most 40 ms wall on"
echo "2 cores and at most 80 M instructions outside the search."
