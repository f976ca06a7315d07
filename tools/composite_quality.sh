#!/usr/bin/env bash
# How HGR and DHGR composite pictures hold up on every composite decoder: for
# each way of making the screen file (below) and each member of the decoder
# family (vorlix -ntsc NAME), the file is shown by `vorlix -ntsc NAME -view`
# and scored against the picture (bench/picture_score.cpp -linear: mean
# CIEDE2000 after a sigma-1 blur averaged as linear light; lower is closer).
# Prints a row per picture and a mean per mode, way and member; members
# marked * are held out (the search is not tuned on them).
#   bash tools/composite_quality.sh [-base OLD_VORLIX] [-ways LIST] [pictures...]
# Ways: palette (the one-pass -palette ntsc), base (OLD_VORLIX -ntsc, when
# -base names one), ntsc (this build's -ntsc), ntsc12 (-ntsc -lookahead 12).
# Default pictures: the bundled photos and ../shared/pictures's photos (read
# where they are; nothing is copied into the tree).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
base=""
ways="palette base ntsc ntsc12"
while [ $# -gt 0 ]; do
  case "$1" in
    -base) base="$(realpath "$2")"; shift 2 ;;
    -ways) ways="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  set -- "$root"/tests/data/pictures/{rocket_640x427.png,camera_512x512_grey.jpg,horse_400x328.png,logo_500x500_rgba.png}
  shared="$root/../shared/pictures"
  [ -d "$shared" ] || shared="$root/../../shared/pictures"  # from a worktree
  for p in dune_1024x768.jpg flower_600x800_portrait.jpg storm_800x600.jpg astronaut_512x512.png; do
    [ -f "$shared/$p" ] && set -- "$@" "$shared/$p"
  done
fi
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target vorlix vorlix_score >/dev/null
vorlix="$build/vorlix"
# The family (README: composite decoders) and the members held out from the
# search's tuning.
members="${VORLIX_MEMBERS:-centred causal wide notch comb slow}"
held=" ${VORLIX_HELD_OUT:-wide comb slow} "

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The screen file of picture $2 made by way $1 in mode $3, copied to $4.
make_file() {
  local way="$1" pic="$2" mode="$3" dest="$4" prog="$vorlix" opts=()
  case "$way" in
    palette) opts=(-palette ntsc) ;;
    base) prog="$base"; opts=(-ntsc) ;;
    ntsc) opts=(-ntsc) ;;
    ntsc12) opts=(-ntsc -lookahead 12) ;;
  esac
  rm -rf "$work/conv" && mkdir -p "$work/conv"
  cp "$pic" "$work/conv/"
  (cd "$work/conv" && "$prog" -j 1 -quiet -nopreview "$mode" "${opts[@]}" "$(basename "$pic")" >/dev/null 2>&1)
  local made
  made=$(ls "$work/conv" | grep -E '\.(hgr|dhgr)$' | head -1)
  cp "$work/conv/$made" "$dest"
}

# The score of screen file $1 shown through member $2 against picture $3.
score() {
  rm -rf "$work/view" && mkdir -p "$work/view"
  cp "$1" "$work/view/"
  (cd "$work/view" && "$vorlix" -quiet -ntsc "$2" -view "$(basename "$1")" >/dev/null 2>&1)
  "$build/vorlix_score" -linear "$3" "$work/view/$(basename "$1").png"
}

[ -z "$base" ] && ways="${ways/base/}"
printf '%-5s %-8s %-28s' mode way picture
for m in $members; do
  mark=""; [[ "$held" == *" $m "* ]] && mark="*"
  printf ' %9s' "$m$mark"
done
printf '\n'
for mode in -hgr -dhgr; do
  for way in $ways; do
    rows="$work/rows"
    : >"$rows"
    for pic in "$@"; do
      name="$(basename "$pic")"
      file="$work/$(basename "${name%.*}").${mode#-}"
      make_file "$way" "$pic" "$mode" "$file"
      line=""
      for m in $members; do line="$line $(score "$file" "$m" "$pic")"; done
      echo "$line" >>"$rows"
      printf '%-5s %-8s %-28s' "${mode#-}" "$way" "$name"
      for v in $line; do printf ' %9.3f' "$v"; done
      printf '\n'
    done
    printf '%-5s %-8s %-28s' "${mode#-}" "$way" mean
    awk '{ for (i = 1; i <= NF; ++i) s[i] += $i; n = NF } END { for (i = 1; i <= n; ++i) printf " %9.3f", s[i] / NR; printf "\n" }' "$rows"
  done
done
