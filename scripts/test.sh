#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the plain build (with the checks of the
# Windows modules and their bundle, the real image files of ../shared when they are there, and a
# valgrind run), the same tests under AddressSanitizer and UBSan (any undefined behaviour fails
# the run), and a while of fuzzing host event sequences and image files.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh all

echo "== tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== tests under AddressSanitizer and UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

# New inputs go to a work folder, named first since libFuzzer writes them into the first folder it
# is given; the committed seeds (and the damaged and truncated real files, where ../shared is
# there) are only read. Any finding fails the run and leaves its reproducer in build-fuzz/ (add it
# to the seeds with the fix).
fuzz() {
    local target=$1 seconds=$2; shift 2
    local work=build-fuzz/$target-work
    rm -rf "$work" && mkdir -p "$work"
    echo "== fuzzing $target for $seconds seconds"
    build-fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/ "$work" "$@" \
        2>build-fuzz/$target.log || { tail -n 60 build-fuzz/$target.log; echo "the fuzzer found a failure" >&2; exit 1; }
    grep -E '^stat::number_of_executed_units' build-fuzz/$target.log
}
fuzz fuzz_host_events "${FUZZ_SECONDS:=60}" -max_len=512 fuzz/corpus
seeds=(fuzz/images)
for dir in ../shared/realfiles/exr-damaged ../shared/realfiles/made-here; do [[ -d $dir ]] && seeds+=("$dir"); done
fuzz fuzz_image_files "${FUZZ_IMAGE_SECONDS:=60}" -max_len=65536 -rss_limit_mb=2048 "${seeds[@]}"
echo "fuzzing: 2 passed, 0 failed"
