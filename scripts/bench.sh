#!/usr/bin/env bash
# Sets up what is missing, builds, runs the benchmarks and writes BENCH.md:
# - the computation (nanoseconds per sampled pixel) against its floor (the same host calls and
#   nothing else), the in-memory histogram for scale, and one paint: medians over several
#   processes (PROCESSES, 8) of several repetitions (REPETITIONS, 3);
# - whole runs of tallomira-host on generated 4K and 8K image files against oiiotool, ImageMagick's
#   identify and a numpy histogram, side by side (FILE_REPETITIONS, 5), and on a 16000 x 16000
#   OpenEXR and an 18000 x 18000 PNG file against oiiotool (HUGE_REPETITIONS, 3);
# - the window's frames under Xvfb with a 4K image, and its idleness.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh all
peers=(openimageio-tools python3-openimageio python3-numpy time imagemagick libmagickcore-6.q16-6-extra)
missing=()
for p in "${peers[@]}"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p"); done
if ((${#missing[@]})); then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The floor's speed depends on where the images and buffers land in memory, which changes from
# process to process; so the benchmark runs in several processes and the table takes medians
# over all their repetitions.
rm -f build/bench-*.json
for run in $(seq "${PROCESSES:-8}"); do
    build/bench/bench_histogram --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_min_time=0.3 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_out="build/bench-$run.json" --benchmark_out_format=json >/dev/null
done
{
    python3 scripts/bench_table.py build/bench-*.json
    echo
    python3 scripts/bench_files.py build/tallomira-host build/bench-files "${FILE_REPETITIONS:-5}" "${HUGE_REPETITIONS:-3}"
    echo
    python3 scripts/bench_window.py build/tallomira-host build/bench-files/4K-zip.exr
} > BENCH.md
cat BENCH.md
