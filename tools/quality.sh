#!/usr/bin/env bash
# Picture quality of the two super hi-res modes, side by side: for each picture
# the mean CIEDE2000 between its preview and the scaled picture, both blurred
# with sigma 1 (bench/picture_score.cpp), for -3200 and -shr, the ratio of the
# two, and the wall time of each whole run:
#   bash tools/quality.sh [-q N] [-atkin] [-seed N] [pictures...]
# Without pictures, the bundled ones in tests/data/pictures. The searches
# start from seed 1 unless -seed says otherwise, so figures repeat. Lower scores are
# better; the eye starts to see a difference around 1 to 2. Builds
# build/release when it is missing or out of date; work files go to a
# temporary folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
opts=()
seed=1
while [ $# -gt 0 ]; do
  case "$1" in
    -q) opts+=(-q "$2"); shift 2 ;;
    -seed) seed="$2"; shift 2 ;;
    -atkin) opts+=(-atkin); shift ;;
    *) break ;;
  esac
done
opts+=(-seed "$seed")
if [ $# -eq 0 ]; then set -- "$root"/tests/data/pictures/*.{png,jpg,xpm}; fi

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target vorlix vorlix_score >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Wall time of one run in seconds, to standard output.
timed() {
  local TIMEFORMAT='%3R'
  { time "$@" >/dev/null 2>&1; } 2>&1
}

printf '%-34s %8s %8s %6s %8s %8s\n' picture "-3200" "-shr" ratio "3200 s" "shr s"
for pic in "$@"; do
  name="$(basename "$pic")"
  stem="${name%.*}"
  cp "$pic" "$work/$name"
  t3200=$(cd "$work" && timed "$build/vorlix" -3200 "${opts[@]}" "$name")
  tshr=$(cd "$work" && timed "$build/vorlix" -shr "${opts[@]}" "$name")
  a=$("$build/vorlix_score" "$work/$name" "$work/${stem}_3200.png")
  b=$("$build/vorlix_score" "$work/$name" "$work/${stem}_shr.png")
  awk -v n="$name" -v a="$a" -v b="$b" -v t="$t3200" -v u="$tshr" \
    'BEGIN { printf "%-34s %8.3f %8.3f %6.2f %8.3f %8.3f\n", n, a, b, b / a, t, u }'
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
