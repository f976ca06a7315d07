#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of
# seconds (default 60), starting from its seed corpus, one target per core at
# a time. A crash, leak, hang or oversized allocation fails the run and is
# copied into tests/fuzz/regressions/<target>/ so that it stays a regression
# test.
#   bash tools/fuzz.sh [seconds] [target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(xpm_read png_read jpeg_read packbytes pipeline palette_read prodos_read
  view_apf view_packed view_screen gif_read bmp_read tiff_read webp_read heif_read)
bash "$root/tools/deps.sh"
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLIX_FUZZ=ON -DVORLIX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null
# Leaks inside the decoding libraries themselves are listed there, not fixed here.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$root/tests/fuzz/lsan.supp"
# Runs one target; its report is printed when it is done, so that targets
# running side by side don't mix their lines.
fuzz_one() {
  local t="$1" work="$build/work/$1" crashes="$build/crashes/$1"
  mkdir -p "$work" "$crashes"
  if ! "$build/fuzz_$t" "$work" "$root/tests/fuzz/corpus/$t" -max_total_time="$secs" \
      -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=2560 -max_len=65536 -close_fd_mask=2 \
      -artifact_prefix="$crashes/" -print_final_stats=1 2>"$build/fuzz_$t.log"; then
    echo "== fuzz_$t for ${secs}s"
    tail -n 40 "$build/fuzz_$t.log"
    for f in "$crashes"/*; do [ -f "$f" ] && cp "$f" "$root/tests/fuzz/regressions/$t/"; done
    echo "fuzz_$t: FAILED (inputs copied to tests/fuzz/regressions/$t/)"
    return 1
  fi
  echo "== fuzz_$t for ${secs}s"
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz_$t.log" || true
}

# One target per core at a time: each is single-threaded.
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
