#!/usr/bin/env bash
# Builds vorlix and runs the whole test suite: a release build with warnings as
# errors, then the same tests under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer, then every fuzz target for 60 seconds. The page's
# browser tests (tests/web) run after the release suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"
bash tests/web/run.sh

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVORLIX_SANITIZE=ON \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
bash tools/fuzz.sh 60
echo "all tests passed"
