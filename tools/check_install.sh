#!/usr/bin/env bash
# Installs a build into a fresh temporary prefix and checks that the program
# and its manual page work from there.
#   bash tools/check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
version="$("$prefix/bin/vorlix" --version)"
case "$version" in
  "vorlix "[0-9]*) ;;
  *) echo "unexpected version line: $version"; exit 1 ;;
esac
page="$prefix/share/man/man1/vorlix.1"
[ -s "$page" ] || { echo "no manual page at $page"; exit 1; }
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$page" 2>&1 | grep -q -- "-naps" || { echo "man -l did not render the page"; exit 1; }
elif command -v groff >/dev/null; then
  groff -man -Tutf8 "$page" | grep -q -- "naps" || { echo "groff did not render the page"; exit 1; }
fi
echo "installed and ran: $version"
