#!/usr/bin/env bash
# Builds the page (tools/web.sh -n) and drives it in headless Chromium against
# the command line in build/release (built first if missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build/release/vorlix ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build build/release -j "$(nproc)" --target vorlix
fi
bash tools/web.sh --no-serve
# Debian's python3, which has python3-selenium (a pyenv python may not).
/usr/bin/python3 tests/web/page_test.py "$@"
