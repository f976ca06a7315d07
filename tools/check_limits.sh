#!/usr/bin/env bash
# Shows that reading is bounded by design: every damaged or hostile picture in
# tests/data/bad/, and special files made here (FIFOs, links to endless
# devices, pictures near the budget that are turned upright), is refused or
# converted within 512 MB of peak memory and 10 seconds, and a real
# 16384 x 16384 PNG converts within 512 MB. Each file is
# one run of vorlix under /usr/bin/time -v. At the end, one file refused by
# default is converted with -maxpixels raised, within a larger bound.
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
  if grep -q "Can't read\|Can't view" out.txt; then result=refused
  elif [ "$status" = 0 ]; then result=converted
  else result="status$status"; verdict=FAIL
  fi
  if [ "$rss" -gt $((mem_mb * 1024)) ]; then verdict=FAIL; fi
  if awk -v w="$wall" -v l="$secs" 'BEGIN { exit !(w > l) }'; then verdict=FAIL; fi
  [ "$verdict" = ok ] || failed=1
  printf '%-44s %-9s %7s %8d  %s\n' "$name" "$result" "$wall" $((rss / 1024)) "$verdict"
  rm -f -- "${name%.*}"_*.png "${name%.*}".hgr "${name%.*}".C0.0002 "$name".png
}

for f in "$root"/tests/data/bad/*.{png,jpg,xpm,gif,bmp,tif,webp,heic,avif}; do
  cp "$f" .
  check "$(basename "$f")" -hgr
  rm -f "$(basename "$f")"
done

# A grid's size is checked however the file hides it, also with the area
# limit lowered (each once took 1.5 GB).
for f in grid_in_two_extents_claims_16000x16000.heic grid_after_64_decoys_claims_16000x16000.heic; do
  cp "$root/tests/data/bad/$f" .
  check "$f" "-maxpixels 100000 -hgr"
  rm -f "$f"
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
# An RLE8 header of 16384 x 16384, then codes that move by nothing, without end.
cat > rle_noop.py <<'EOF'
import struct, sys
out = sys.stdout.buffer
out.write(b"BM" + struct.pack("<IIIIiiHHIIiiII", 0, 0, 62, 40, 16384, 16384, 1, 8, 1, 0, 0, 0, 2, 0) +
          bytes(4) + bytes([255, 255, 255, 0]))
while True:
    out.write(bytes([0, 2, 0, 0]) * 4096)
EOF
mkfifo fifo_rle_noop.bmp
check fifo_rle_noop.bmp -hgr "(timeout 60 python3 rle_noop.py > fifo_rle_noop.bmp 2>/dev/null &)"
ln -s /dev/zero zero.xpm
ln -s /dev/zero zero.jpg
ln -s /dev/urandom random.xpm
ln -s /dev/urandom random.png
for k in gif bmp tif webp heic; do ln -s /dev/zero "zero.$k"; ln -s /dev/urandom "random.$k"; done
for f in zero.xpm zero.jpg random.xpm random.png zero.{gif,bmp,tif,webp,heic} random.{gif,bmp,tif,webp,heic}; do
  check "$f" -hgr
done
# A palette file that never ends: refused after 1 MiB without a colour.
mkfifo fifo_palette
cp "$root/tests/data/pictures/rocket_280x192.png" small.png
check small.png "-palette fifo_palette" "(timeout 60 yes '' > fifo_palette 2>/dev/null &)"

# The viewer reads a whole file, but never more than 4 MiB of it.
mkfifo fifo_zero.hgr
check fifo_zero.hgr -view "(timeout 60 cat /dev/zero > fifo_zero.hgr 2>/dev/null &)"
ln -s /dev/zero zero.C0.0002
ln -s /dev/urandom 'random#084001'
for f in zero.C0.0002 'random#084001'; do check "$f" -view; done

# Pictures near the budget that a reader holds whole while it is turned
# upright: the decoder's buffer and the turned picture count together. A
# progressive JPEG's coefficients (just under 256 MiB) with a turned copy is
# refused; a lossy WebP is turned from the picture it decoded, so it
# converts; a grid HEIC costs libheif its RGB canvas and a copy (6 bytes a
# pixel): one at the old 3-byte bound is refused, turned or not, and one
# within 6 converts turned.
python3 - "$root/tools" <<'EOF'
import struct, sys, zlib
sys.path.insert(0, sys.argv[1])
import make_bad_corpus as m
exif = b"II*\0" + struct.pack("<IHHHIHHI", 8, 1, 0x112, 3, 1, 6, 0, 0)
jpeg = m.claim_jpeg(9456, 9456, 0xCA, 820)
app1 = b"\xff\xe1" + struct.pack(">H", len(exif) + 8) + b"Exif\0\0" + exif
open("arith_progressive_turned_9456x9456.jpg", "wb").write(jpeg[:2] + app1 + jpeg[2:])
open("exif_turned.bin", "wb").write(exif)
with open(sys.argv[1] + "/../tests/data/pictures/rocket_280x192.heic", "rb") as f:
    heic = f.read()
for name, side, irot in [("grid_9400x9400.heic", 9400, None),
                         ("grid_turned_9400x9400.heic", 9400, 1),
                         ("grid_turned_6600x6600.heic", 6600, 1)]:
    open(name, "wb").write(m.heif_grid(heic, [(2, [m.grid_descriptor(side, side)])], 2, irot))
# A flat 9456 x 9456 PNG for cwebp (small: its rows compress to nothing).
def chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)
comp = zlib.compressobj(9)
row = b"\0" + bytes([200, 120, 40]) * 9456
data = b"".join(comp.compress(row) for _ in range(9456)) + comp.flush()
with open("flat_9456x9456.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 9456, 9456, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))
EOF
cwebp -quiet -q 10 flat_9456x9456.png -o flat.webp
webpmux -set exif exif_turned.bin flat.webp -o lossy_turned_9456x9456.webp >/dev/null 2>&1
rm -f flat_9456x9456.png flat.webp exif_turned.bin
for f in arith_progressive_turned_9456x9456.jpg lossy_turned_9456x9456.webp grid_9400x9400.heic \
         grid_turned_9400x9400.heic grid_turned_6600x6600.heic; do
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
# A complete interlaced 1-bit 16384 x 16384 picture in 32 KB: its passes are
# kept at 1 bit a pixel (32 MB), so it converts within the bounds by default.
python3 - interlaced_1bit_16384x16384.png <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
w = h = 16384
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
comp = zlib.compressobj(9)
out = []
for x0, y0, dx, dy in passes:
    cols, rows = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
    row = b"\x00" + b"\x55" * ((cols + 7) // 8)
    for _ in range(rows):
        out.append(comp.compress(row))
out.append(comp.flush())
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 1, 0, 0, 0, 1)))
    f.write(chunk(b"IDAT", b"".join(out)) + chunk(b"IEND", b""))
EOF
for mode in -hgr "-3200 -q 1"; do check interlaced_1bit_16384x16384.png "$mode"; done

secs=60  # the 10-second bound is for hostile files; this one is real work
for mode in -hgr -dhgr -3200; do check big_16384x16384.png "$mode"; done

# Raising -maxpixels raises the buffer budget with it: the 820-byte JPEG
# refused above (a 733 MiB buffer) then converts, within the memory it asks.
bound_mb=$mem_mb
mem_mb=1024
cp "$bad/arith_progressive_claims_16000x16000.jpg" .
check arith_progressive_claims_16000x16000.jpg "-maxpixels 1073741824 -hgr"

if [ $failed = 0 ]; then echo "all within ${bound_mb} MB (the last within ${mem_mb})"; else echo "some runs FAILED"; fi
exit $failed
