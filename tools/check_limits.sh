#!/usr/bin/env bash
# Shows that reading is bounded by design: every damaged or hostile picture in
# tests/data/bad/, and special files made here (FIFOs, links to endless
# devices), is refused or converted within 512 MB of peak memory and 10
# seconds, and a real 16384 x 16384 PNG converts within 512 MB. Each file is
# one run of vorlix under /usr/bin/time -v.
#   bash tools/check_limits.sh [path/to/vorlix]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "${1:-$root/build/release/vorlix}")"
mem_mb=512
secs=10
[ -x "$exe" ] || { echo "no vorlix at $exe (build it, or give its path)"; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

failed=0
printf '%-44s %-9s %7s %8s  %s\n' file result seconds peak_MB verdict

# Runs vorlix on one file (after the shell command $3 when given) and judges
# the run: refused with a message, or converted, within the limits.
check() {
  local name="$1" mode="$2" before="${3:-}"
  rm -f out.txt err.txt time.txt
  [ -n "$before" ] && eval "$before"
  /usr/bin/time -v -o time.txt timeout 60 "$exe" $mode "$name" >out.txt 2>err.txt || true
  local rss wall status result verdict=ok
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' time.txt |
         awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
  status=$(awk -F': ' '/Exit status/ {print $2}' time.txt)
  if grep -q "Can't read" out.txt; then result=refused
  elif [ "$status" = 0 ]; then result=converted
  else result="status$status"; verdict=FAIL
  fi
  if [ "$rss" -gt $((mem_mb * 1024)) ]; then verdict=FAIL; fi
  if awk -v w="$wall" -v l="$secs" 'BEGIN { exit !(w > l) }'; then verdict=FAIL; fi
  [ "$verdict" = ok ] || failed=1
  printf '%-44s %-9s %7s %8d  %s\n' "$name" "$result" "$wall" $((rss / 1024)) "$verdict"
  rm -f -- "${name%.*}"_*.png "${name%.*}".hgr "${name%.*}".C0.0002
}

for f in "$root"/tests/data/bad/*.{png,jpg,xpm,gif,bmp,tif,webp,heic}; do
  cp "$f" .
  check "$(basename "$f")" -hgr
  rm -f "$(basename "$f")"
done

# Special files: made here, since they cannot be committed.
bad="$root/tests/data/bad"
mkfifo fifo_37837.jpg fifo_16000.jpg fifo_newlines.xpm fifo_zero.png fifo_zero.tif fifo_tiff.tif \
  fifo_zero.webp fifo_bmp_16000.bmp
check fifo_37837.jpg -hgr "(timeout 60 cat '$bad/progressive_claims_37837x37837.jpg' > fifo_37837.jpg &)"
check fifo_16000.jpg -hgr "(timeout 60 cat '$bad/progressive_claims_16000x16000.jpg' > fifo_16000.jpg &)"
check fifo_newlines.xpm -hgr "(timeout 60 yes '' > fifo_newlines.xpm 2>/dev/null &)"
check fifo_zero.png -hgr "(timeout 60 cat /dev/zero > fifo_zero.png 2>/dev/null &)"
check fifo_zero.tif -hgr "(timeout 60 cat /dev/zero > fifo_zero.tif 2>/dev/null &)"
check fifo_zero.webp -hgr "(timeout 60 cat /dev/zero > fifo_zero.webp 2>/dev/null &)"
# A TIFF header and then endless zeros: read into memory up to the cap, then refused.
check fifo_tiff.tif -hgr "(timeout 60 sh -c 'printf \"II*\\\\000\"; cat /dev/zero' > fifo_tiff.tif 2>/dev/null &)"
check fifo_bmp_16000.bmp -hgr "(timeout 60 cat '$bad/claims_16000x16000_holds_2_rows.bmp' > fifo_bmp_16000.bmp &)"
ln -s /dev/zero zero.xpm
ln -s /dev/zero zero.jpg
ln -s /dev/urandom random.xpm
ln -s /dev/urandom random.png
for k in gif bmp tif webp heic; do ln -s /dev/zero "zero.$k"; ln -s /dev/urandom "random.$k"; done
for f in zero.xpm zero.jpg random.xpm random.png zero.{gif,bmp,tif,webp,heic} random.{gif,bmp,tif,webp,heic}; do
  check "$f" -hgr
done

# A real 16384 x 16384 picture (2^28 pixels, the default limit): streamed.
python3 - big_16384x16384.png <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
w = h = 16384
# Diagonal bands of colour, each row shifted: compressible, yet every pixel varies.
base = bytes((i * 7 + (i // 3) * 5) & 255 for i in range(w * 3 + 1024))
comp = zlib.compressobj(1)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
    for y in range(h):
        o = (y * 3) % 1024
        data = comp.compress(b"\x00" + base[o:o + w * 3])
        if data:
            f.write(chunk(b"IDAT", data))
    f.write(chunk(b"IDAT", comp.flush()) + chunk(b"IEND", b""))
EOF
secs=60  # the 10-second bound is for hostile files; this one is real work
for mode in -hgr -dhgr -3200; do check big_16384x16384.png "$mode"; done

if [ $failed = 0 ]; then echo "all within ${mem_mb} MB"; else echo "some runs FAILED"; fi
exit $failed
