#!/usr/bin/env bash
# Contact sheets of the look-ahead search: for each mode (HGR, DHGR) and
# display (vorlix, iigs and ntsc colours, -ntsc composite, -mono), one PNG
# with a row per picture: the scaled picture | the one-pass dither | the
# look-ahead search, each as the display shows it (560x384 per panel). The
# mean CIEDE2000 figures print as they are computed.
#   bash tools/contact_sheet.sh OUT_DIR [-lookahead N] [-atkin] [-values] [pictures...]
# With -composite instead: composite screens through the decoders centred,
# causal and slow, one sheet per mode and decoder (composite_MODE_NAME.png):
# the scaled picture | -ntsc's search before the decoder family | now
# (bench/composite_quality.cpp).
#   bash tools/contact_sheet.sh OUT_DIR -composite [-lookahead N] [pictures...]
#   bash tools/contact_sheet.sh OUT_DIR -shr640 [pictures...]
# Default pictures: the bundled photos and ../shared/pictures's photos.
# With -shr640 (first after OUT_DIR) instead: one PNG, super_hires.png, with
# a row per picture: its -shr preview | its -shr640 preview (640x400 each,
# seed 1), then both again with a quarter of the picture's middle at 2x.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 OUT_DIR [-shr640 | -lookahead N] [-atkin] [-values] [pictures...]" >&2; exit 1; }
out="$1"
shift
mkdir -p "$out"
if [ "${1:-}" = -shr640 ]; then
  shift
  [ $# -gt 0 ] || set -- "$root"/tests/data/pictures/rocket_640x427.png \
    "$root"/tests/data/pictures/camera_512x512_grey.jpg
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  [ -x "$root/build/release/vorlix" ] || { echo "$0: build build/release first" >&2; exit 1; }
  previews=()
  for pic in "$@"; do
    name="$(basename "$pic")"
    cp "$pic" "$work/$name"
    (cd "$work" && "$root/build/release/vorlix" -quiet -seed 1 -shr "$name" -shr640 "$name" >/dev/null)
    previews+=("$work/${name%.*}_shr.png" "$work/${name%.*}_shr640.png")
  done
  python3 "$root/tools/png_sheet.py" "$out/super_hires.png" "${previews[@]}"
  ls "$out/super_hires.png"
  exit 0
fi
build="$root/build/release"
tool=vorlix_hires_quality
[ "${1:-}" = -composite ] && { tool=vorlix_composite_quality; shift; }
if [ ! -x "$build/$tool" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=ON >/dev/null
  cmake --build "$build" -j 2 --target "$tool" >/dev/null
fi
opts=()
pictures=()
while [ $# -gt 0 ]; do
  case "$1" in
    -lookahead) opts+=("$1" "$2"); shift 2 ;;
    -atkin|-linear|-values) opts+=("$1"); shift ;;
    *) pictures+=("$1"); shift ;;
  esac
done
if [ ${#pictures[@]} -eq 0 ]; then
  pictures=("$root"/tests/data/pictures/rocket_640x427.png "$root"/tests/data/pictures/camera_512x512_grey.jpg)
  [ "$tool" = vorlix_composite_quality ] &&
    pictures+=("$root"/tests/data/pictures/{horse_400x328.png,logo_500x500_rgba.png})
  shared="$root/../shared/pictures"
  [ -d "$shared" ] || shared="$root/../../shared/pictures"  # from a worktree
  for p in dune_1024x768.jpg flower_600x800_portrait.jpg storm_800x600.jpg astronaut_512x512.png; do
    [ -f "$shared/$p" ] && pictures+=("$shared/$p")
  done
fi
"$build/$tool" "${opts[@]}" -sheet "$out" "${pictures[@]}"
ls "$out"/*.png
