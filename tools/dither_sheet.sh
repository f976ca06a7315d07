#!/usr/bin/env bash
# A contact sheet of every -dither: converts each picture once per dither
# and writes an HTML page that shows the previews side by side, each with
# its mean blurred CIEDE2000 (vorlix_score; lower is closer), to open in a
# browser:
#   bash tools/dither_sheet.sh [-o DIR] [mode options...] [pictures...]
# Mode options (-dhgr, -hgr, -mono, -shr, -3200, -serpentine, -palette ntsc,
# ...) are passed to every run; the default is -dhgr. Without pictures, the
# bundled photos. The sheet is DIR/index.html (default out/dither_sheet),
# the previews beside it. Super hi-res runs use -seed 1, so sheets repeat.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
out="$root/out/dither_sheet"
opts=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o) out="$2"; shift 2 ;;
    -palette | -q | -diffusion | -fit | -crop | -brightness | -contrast | -saturation | -gamma)
      opts+=("$1" "$2"); shift 2 ;;
    -*) opts+=("$1"); shift ;;
    *) break ;;
  esac
done
[ ${#opts[@]} -eq 0 ] && opts=(-dhgr)
if [ $# -eq 0 ]; then
  set -- "$root"/tests/data/pictures/rocket_640x427.png \
    "$root"/tests/data/pictures/camera_512x512_grey.jpg "$root"/tests/data/pictures/horse_400x328.png
fi
dithers=(fs atkinson jarvis stucki burkes sierra sierra2 sierralite none bayer4 bayer8 bluenoise)

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target vorlix vorlix_score >/dev/null

mkdir -p "$out"
page="$out/index.html"
{
  echo "<!doctype html><meta charset=utf-8><title>vorlix dithers</title>"
  echo "<style>body{font:14px sans-serif;background:#222;color:#ddd}"
  echo "td{vertical-align:top;padding:4px}img{width:280px;image-rendering:pixelated}</style>"
  echo "<p>vorlix ${opts[*]}: mean CIEDE2000 after a sigma-1 blur, lower is closer</p><table>"
} >"$page"
for pic in "$@"; do
  name="$(basename "$pic")"
  stem="${name%.*}"
  echo "<tr><th colspan=6 align=left>$name</th></tr><tr>" >>"$page"
  n=0
  for d in "${dithers[@]}"; do
    mkdir -p "$out/$d"
    "$build/vorlix" -seed 1 -o "$out/$d" "${opts[@]}" -dither "$d" "$pic" >/dev/null
    preview="$(cd "$out/$d" && ls -t "$stem"_*.png | head -n 1)"
    score="$("$build/vorlix_score" "$pic" "$out/$d/$preview" 2>/dev/null || echo "?")"
    echo "<td><img src=\"$d/$preview\"><br>$d: $score</td>" >>"$page"
    n=$((n + 1))
    if [ $((n % 6)) -eq 0 ]; then echo "</tr><tr>" >>"$page"; fi
  done
  echo "</tr>" >>"$page"
done
echo "</table>" >>"$page"
echo "wrote $page"
