#!/usr/bin/env bash
# Picture quality of lo-res and double lo-res beside the 140-pixel double
# hi-res screen of the same picture: for each picture the mean CIEDE2000
# between the preview and the scaled picture, both blurred with sigma 1,
# averaging linear light (vorlix_score -linear), for -dhgr, -gr and -dgr.
# All three are scored on the 140x192 raster they share, so the figures
# say what the coarser blocks cost. With -sheet FILE also a contact sheet:
# a row per picture of the scaled picture, the DHGR, GR and DGR previews
# (560x384 each).
#   bash tools/lores_quality.sh [-sheet FILE] [options for vorlix...] [pictures...]
# Without pictures, the bundled ones and those of ../shared/pictures. Lower
# scores are better. Builds build/release when it is missing or out of date.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
sheet=""
opts=()
while [ $# -gt 0 ]; do
  case "$1" in
    -sheet) sheet="$2"; shift 2 ;;
    -*) opts+=("$1"); shift ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  set -- "$root"/tests/data/pictures/*.{png,jpg,xpm}
  for p in "$root"/../shared/pictures/*.{png,jpg,xpm} /work/shared/pictures/*.{png,jpg,xpm}; do
    [ -f "$p" ] && set -- "$@" "$p"
  done
fi

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target vorlix vorlix_score >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%-34s %8s %8s %8s\n' picture "-dhgr" "-gr" "-dgr"
rows=()
seen=" "
for pic in "$@"; do
  name="$(basename "$pic")"
  case "$seen" in *" $name "*) continue ;; esac  # the same picture in both folders
  seen="$seen$name "
  stem="${name%.*}"
  cp "$pic" "$work/$name"
  (cd "$work" && "$build/vorlix" -quiet "${opts[@]}" -dhgr "$name" -gr "$name" -dgr "$name" >/dev/null)
  scores=()
  for mode in dhgr gr dgr; do
    scores+=("$("$build/vorlix_score" -linear -scaled "$work/${stem}_scaled.png" "$work/$name" \
      "$work/${stem}_$mode.png")")
  done
  printf '%-34s %8.3f %8.3f %8.3f\n' "$name" "${scores[@]}"
  rows+=("$work/${stem}_scaled.png" "$work/${stem}_dhgr.png" "$work/${stem}_gr.png" "$work/${stem}_dgr.png")
done
if [ -n "$sheet" ]; then
  python3 - "$sheet" "$root/tools" "${rows[@]}" <<'PY'
import struct, sys, zlib
sys.path.insert(0, sys.argv[2])
import png_pixels
out, panels = sys.argv[1], sys.argv[3:]
grid = [png_pixels.rgb_rows(p) for p in panels]
w, h, gap = 560, 384, 8
cols, rows = 4, len(grid) // 4
width = cols * w + (cols - 1) * gap
lines = []
for r in range(rows):
    for y in range(h):
        line = bytearray()
        for c in range(cols):
            pw, ph, px = grid[r * cols + c]
            line += px[y][:w * 3] if y < ph else bytes(w * 3)
            if c + 1 < cols:
                line += b'\xff' * (gap * 3)
        lines.append(bytes(line))
    if r + 1 < rows:
        lines += [b'\xff' * (width * 3)] * gap
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
raw = b''.join(b'\x00' + l for l in lines)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, len(lines), 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b'')
open(out, 'wb').write(png)
PY
  echo "contact sheet: $sheet (per row: scaled picture, -dhgr, -gr, -dgr)"
fi
