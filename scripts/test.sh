#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the plain build (with the checks of the
# Windows modules and their bundle, the real and hostile image files of ../shared when they are
# there, and a valgrind run), the same tests under AddressSanitizer and UBSan (any undefined
# behaviour fails the run), and a while of fuzzing host event sequences and image files.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh all

echo "== tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== tests under AddressSanitizer and UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

# Fuzzing: the host events, then each group of image formats in turn (scripts/fuzz.sh says how
# a fault is told to be this project's, which fails the run, or a library's, which the reader
# process contains).
scripts/fuzz.sh "${FUZZ_SECONDS:=60}" "${FUZZ_GROUP_SECONDS:=30}"
