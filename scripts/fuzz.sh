#!/usr/bin/env bash
# Fuzzes the host events, then the image readers, one group of formats after another, each from
# seeds of its own (fuzz/seeds/GROUP) and the findings kept so far (fuzz/images).
#   scripts/fuzz.sh [SECONDS_HOST_EVENTS] [SECONDS_A_GROUP]
#
# A fault in the project's own code (the first frame of its report that is not the sanitizer's
# or libFuzzer's own lies in this tree, or a sanitizer's runtime error names a file of it) stops
# the run and fails it. A fault inside a library (that frame lies in a shared library) is one the
# tool's reader process contains: its reproducer is kept in build-fuzz/library-faults/ and the
# group goes on fuzzing. (Add such a file to fuzz/images with a check that refuses it, and to the
# tests that the tool refuses it and, without the check, contains it: tests/test_isolation.cpp.)
# An input that takes over 20 seconds is a fault like a crash (an endless loop). New inputs go
# to work folders, named first since libFuzzer writes them into the first folder it is given:
# the committed seeds are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
host_seconds=${1:-60}
group_seconds=${2:-30}
root=$PWD
mkdir -p build-fuzz/library-faults

# Who a fault report blames: "ours", "library" or "unknown" (no frame to tell by).
owner() {
    local log=$1
    if grep -qE "^$root/[^ ]*: runtime error" "$log"; then echo ours; return; fi
    local frame
    # The frames of the first report, skipping the sanitizers' and libFuzzer's own (in the fuzzer's
    # binary, or in a sanitizer runtime, without a source line of this tree) and frames without a
    # function's name (the C library's return from the signal handler in a time-out's report).
    frame=$(awk '/^ *#[0-9]+ 0x/ {print; if (++n > 40) exit}' "$log" |
        grep -vE "in (__interceptor_|__asan|__sanitizer|__ubsan|fuzzer::|__libc_start|_start|main |operator new|operator delete|malloc|calloc|realloc|free|memcpy|memmove|memset|strlen|strcmp)" |
        grep -vE "\((/usr/lib/llvm[^)]*|[^)]*libclang_rt[^)]*)\)" |
        grep -vE "^ *#[0-9]+ 0x[0-9a-f]+  \(" | head -n 1 || true)
    if [[ -z $frame ]]; then echo unknown
    elif [[ $frame == *"$root/"* && $frame != *"($root/build-fuzz/"* ]]; then echo ours
    elif [[ $frame =~ \((/usr)?/lib/[^\)]*\.so ]]; then echo library
    else echo unknown
    fi
}

# fuzz TARGET SECONDS [libFuzzer arguments and seed folders]: fuzzes until the time is up; a
# library fault is kept and fuzzing goes on, anything else ends the run.
fuzz() {
    local target=$1 seconds=$2; shift 2
    local name=${FUZZ_NAME:-$target}
    local work=build-fuzz/$name-work log=build-fuzz/$name.log
    rm -rf "$work" && mkdir -p "$work"
    echo "== fuzzing $name for $seconds seconds"
    local end=$((SECONDS + seconds)) runs=0 kept=0
    while ((SECONDS < end && kept < 20)); do
        rm -f build-fuzz/"$name"-crash-* build-fuzz/"$name"-leak-* build-fuzz/"$name"-oom-* build-fuzz/"$name"-timeout-*
        if build-fuzz/"$target" -max_total_time=$((end - SECONDS)) -timeout=20 -print_final_stats=1 -artifact_prefix=build-fuzz/"$name"- \
            "$work" "$@" 2>"$log"; then
            local executed
            executed=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
            runs=$((runs + ${executed:-0}))
            break
        fi
        local found
        found=$(ls build-fuzz/"$name"-{crash,leak,oom,timeout}-* 2>/dev/null | head -n 1 || true)
        case "$(owner "$log")" in
        library)
            [[ -n $found ]] && cp "$found" build-fuzz/library-faults/
            kept=$((kept + 1))
            echo "   a fault inside a library, which the reader process contains: $(basename "${found:-?}") kept in build-fuzz/library-faults/"
            ;;
        *)
            tail -n 60 "$log"
            echo "the fuzzer found a fault in this project's code (or one it cannot place): ${found:-see the log}" >&2
            exit 1
            ;;
        esac
    done
    echo "   $runs inputs in the runs that ended cleanly; $kept library faults kept"
}

fuzz fuzz_host_events "$host_seconds" -max_len=512 fuzz/corpus
for group in openexr png jpeg tiff oiio-simple oiio-containers; do
    seeds=(fuzz/seeds/$group fuzz/images)
    [[ $group == openexr && -d ../shared/realfiles/exr-damaged ]] && seeds+=(../shared/realfiles/exr-damaged)
    FUZZ_NAME=images-$group fuzz fuzz_image_files "$group_seconds" -max_len=65536 -rss_limit_mb=2048 "${seeds[@]}"
done
echo "fuzzing: the host events and 6 groups of image formats, no fault in this project's code"
