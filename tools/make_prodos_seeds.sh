#!/usr/bin/env bash
# Rebuilds the seed corpus of fuzz_prodos_read (tests/fuzz/corpus/prodos_read)
# with vorlix itself: small ProDOS images in both containers, one with files
# of every small storage type and one whose files overflow into the
# subdirectory. Each stays under the fuzzer's 64 KB input limit.
#   bash tools/make_prodos_seeds.sh [path/to/vorlix]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
vorlix="${1:-$root/build/release/vorlix}"
out="$root/tests/fuzz/corpus/prodos_read"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
# A flat 4x4 picture: its packed screens are a few hundred bytes (seedlings).
printf '/* XPM */\n"4 4 1 1",\n"a c #000000",\n"aaaa",\n"aaaa",\n"aaaa",\n"aaaa"\n' > flat.xpm
cp "$root/tests/data/pictures/logo_200x200_1cpp.xpm" logo.xpm
"$vorlix" -j 1 -disksize 48 -disk small.po -pack flat.xpm logo.xpm -hgr -disk small.2mg flat.xpm \
  > /dev/null
args=()
for i in $(seq 1 53); do args+=(flat.xpm); done
"$vorlix" -j 1 -pack -disksize 80 -disk overflow.po "${args[@]}" > /dev/null
mkdir -p "$out"
cp small.po small.2mg overflow.po "$out/"
printf 'Seed inputs for fuzz_prodos_read: small ProDOS images made by tools/make_prodos_seeds.sh.\n' \
  > "$out/README.md"
ls -l "$out"
