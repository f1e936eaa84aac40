#!/usr/bin/env bash
# Sets up what the main job needs (its packages, the Linux module and tallomira-host; nothing
# else) and runs the stand-in host on the plug-in module. With no arguments it shows the
# built-in high-dynamic-range test chart; any arguments go to tallomira-host (see --help).
# The pictures are written to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh main
mkdir -p out
exec build/tallomira-host --out out "$@"
