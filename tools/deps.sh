#!/usr/bin/env bash
# Installs what building and testing vorlix needs on Debian 12, when missing.
# Packages named as arguments are installed too (tools/profile.sh asks for
# valgrind this way; the build and the tests do not need it). With --only,
# just the packages named are installed (the browser build asks this way).
set -euo pipefail
base=(cmake g++ make pkg-config libpng-dev libjpeg62-turbo-dev googletest libgtest-dev
      libbenchmark-dev clang libclang-rt-14-dev
      libgif-dev libtiff-dev libwebp-dev libheif-dev liblcms2-dev libheif-examples webp)
if [ "${1:-}" = "--only" ]; then
  shift
  base=()
fi
need=()
for p in "${base[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
