#!/usr/bin/env bash
# Runs two vorlix programs over the bundled pictures in every mode and option
# set, and compares every output file and the standard output byte for byte;
# PNG previews, whose encoding may change, are compared by their pixels.
# Super hi-res runs get "-seed 7" (an older program without -seed may take
# its seed from the environment variable BASELINE_SEED, which is set too).
#   bash tools/compare_runs.sh OLD_VORLIX NEW_VORLIX [extra options for both]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$(realpath "$1")"
new="$(realpath "$2")"
shift 2
extra=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sets=("-hgr" "-hgr -pack" "-hgr -atkin" "-hgr -xpm" "-dhgr" "-dhgr -pack" "-dhgr -atkin -pack"
      "-dhgr -bmp" "-dhgr -xpm -atkin" "-3200 -q 2" "-3200 -atkin -q 1 -xpm")
export BASELINE_SEED=7
differ=0
for opts in "${sets[@]}"; do
  for who in old new; do
    mkdir -p "$work/$who"
    rm -f "$work/$who"/*
    cp "$root"/tests/data/pictures/*.{png,jpg,xpm} "$work/$who/"
    prog=$old
    [ "$who" = new ] && prog=$new
    # shellcheck disable=SC2086
    (cd "$work/$who" && "$prog" -seed 7 "${extra[@]}" $opts *.png *.jpg *.xpm >stdout.txt 2>/dev/null || true)
  done
  bad=0
  for f in "$work/old"/* "$work/new"/*; do
    name="$(basename "$f")"
    [ -e "$work/old/$name" ] && [ -e "$work/new/$name" ] || { echo "only one side: $name"; bad=1; continue; }
    cmp -s "$work/old/$name" "$work/new/$name" && continue
    case "$name" in
      *.png) python3 "$root/tools/png_pixels.py" "$work/old/$name" "$work/new/$name" >/dev/null && continue ;;
    esac
    echo "differs: $name"
    bad=1
  done
  if [ $bad -eq 0 ]; then
    echo "same: $opts ($(ls "$work/new" | wc -l) files)"
  else
    echo "DIFFERENT: $opts"
    differ=1
  fi
done
exit $differ
