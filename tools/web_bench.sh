#!/usr/bin/env bash
# Times the page in headless Chromium beside the command line on the same
# pixels, and prints a table (a benchmark, not a test: tools/test.sh does not
# run it). Builds build/release/vorlix when missing and the page with
# tools/web.sh -n, then runs tests/web/bench_page.py (its docstring says what
# each figure includes).
#   bash tools/web_bench.sh [--runs N] [--loads N]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/release/vorlix ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build build/release -j 2 --target vorlix
fi
bash tools/web.sh --no-serve
# Debian's python3, which has python3-selenium.
/usr/bin/python3 tests/web/bench_page.py "$@"
