#!/usr/bin/env bash
# Builds vorlix (installing what it needs) and converts the pictures given.
# Options go first, as for vorlix. With no picture named, converts the bundled
# colour photo in all three modes into out/ and lists what it wrote.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target vorlix >/dev/null
vorlix="$root/build/release/vorlix"
if [ $# -gt 0 ]; then
  exec "$vorlix" "$@"
fi
out="$root/out"
mkdir -p "$out"
photo="$root/tests/data/pictures/rocket_640x427.png"
status=0
"$vorlix" -o "$out" -hgr "$photo" -dhgr "$photo" -3200 "$photo" || status=$?
echo
echo "wrote into $out:"
ls -l "$out"
exit $status
