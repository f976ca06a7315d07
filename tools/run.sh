#!/usr/bin/env bash
# Builds vorlix (installing what it needs) and converts the pictures given, or
# the bundled sample picture when none is given. Options go first, as for vorlix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target vorlix >/dev/null
if [ $# -eq 0 ]; then
  out="$root/out"
  mkdir -p "$out"
  cp "$root/tests/data/pictures/horse_400x328.png" "$out/"
  set -- "$out/horse_400x328.png"
fi
exec "$root/build/release/vorlix" "$@"
