#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer too)
# and runs it over the hostile pictures the tests make, for a number of seconds (default 60).
# The corpus it grows stays in build-fuzz/corpus; anything it finds goes to build-fuzz/findings
# and makes this script fail. Usage: fuzz.sh [seconds] [extra libFuzzer arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
dir="$root/build-fuzz"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$dir" --target fuzz_picture runchild

rm -rf "$dir/seeds"
"$dir/tests/runchild" corpus "$dir/seeds"
mkdir -p "$dir/corpus" "$dir/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# malloc_limit_mb: any single allocation this large is a finding (the fuzz bounds allow a few MB).
"$dir/fuzz/fuzz_picture" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=256 -max_len=200000 -print_final_stats=1 -artifact_prefix="$dir/findings/" \
    -dict="$root/fuzz/picture.dict" \
    "$@" "$dir/corpus" "$dir/seeds"
