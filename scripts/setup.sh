#!/usr/bin/env bash
# Installs whatever is missing (Debian packages, as root) and builds; quiet when everything is
# already there, and a failing step prints its log.
#   setup.sh main      the main job only: the Linux module and tallomira-host, in build/
#   setup.sh windows   the 32- and 64-bit Windows modules and scenario runners, in build-win/
#                      and build-win64/ (cross-compiled with mingw-w64)
#   setup.sh all       everything: the Windows trees and their bundle in dist/, build/ with the
#                      tests and benchmarks, build-asan/ (AddressSanitizer and UBSan) and
#                      build-fuzz/ (the libFuzzer targets, built with clang)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}

main_packages=(cmake ninja-build g++ pkg-config libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
               libstb-dev libopenexr-dev libpng-dev libjpeg-dev libtiff-dev libopenimageio-dev libimgui-dev
               libglfw3-dev)
windows_packages=(cmake ninja-build g++-mingw-w64-i686 binutils-mingw-w64-i686
                  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64)
test_packages=(binutils libgtest-dev libbenchmark-dev wine wine32:i386 wine64 valgrind
               clang-14 libclang-rt-14-dev python3 xvfb xdotool x11-apps)
case "$mode" in
    main) packages=("${main_packages[@]}") ;;
    windows) packages=("${windows_packages[@]}") ;;
    all) packages=("${main_packages[@]}" "${windows_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: setup.sh main|windows|all" >&2; exit 2 ;;
esac

# One dpkg-query for all of them and no process a package, so that a call with nothing to do
# stays cheap (the run command's setup costs a few hundredths of a second). A name without an
# architecture means this machine's own (or one for all).
native=$(dpkg --print-architecture)
declare -A installed=()
while read -r name state; do
    [[ $state == ii* ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' 2>/dev/null)
missing=()
for p in "${packages[@]}"; do
    if [[ $p == *:* ]]; then
        [[ -n ${installed[$p]:-} ]] || missing+=("$p")
    else
        [[ -n ${installed[$p:$native]:-} || -n ${installed[$p:all]:-} ]] || missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
        dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/tallomira-apt.log 2>&1 ||
        { tail -n 30 /tmp/tallomira-apt.log; exit 1; }
fi

jobs=$(nproc)
# build DIR TARGET [cmake options]: configures the tree and builds the target in it, with Ninja
# (whose check of a tree with nothing to do takes a hundredth of a second, Make's a third). A
# tree configured before keeps its generator and toolchain, so CMake is not to warn that the
# option went unused.
build() {
    local dir=$1 target=$2; shift 2
    mkdir -p "$dir"
    [[ -f $dir/CMakeCache.txt ]] || set -- -G Ninja "$@"
    if ! { cmake --no-warn-unused-cli -S . -B "$dir" "$@" && cmake --build "$dir" -j "$jobs" --target "$target"; } >"$dir/setup.log" 2>&1; then
        tail -n 40 "$dir/setup.log"
        echo "setup: building $dir failed (whole log: $dir/setup.log)" >&2
        exit 1
    fi
}

case "$mode" in
main)
    # A tree that the test setup configured keeps its options; the tool is one target of it.
    if [[ -f build/CMakeCache.txt ]]; then
        cmake --build build -j "$jobs" --target tallomira-host >build/setup.log 2>&1 ||
            { tail -n 40 build/setup.log; echo "setup: building build failed (whole log: build/setup.log)" >&2; exit 1; }
    else
        build build tallomira-host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOMIRA_TESTS=OFF
    fi
    ;;
windows)
    build build-win all -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
    build build-win64 all -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
    ;;
all)
    scripts/package.sh >/dev/null
    bundle=$(ls dist/tallomira-*-windows.zip)
    build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOMIRA_TESTS=ON \
        -DTALLOMIRA_WINDOWS_BUILD_32="$PWD/build-win" -DTALLOMIRA_WINDOWS_BUILD_64="$PWD/build-win64" \
        -DTALLOMIRA_WINDOWS_BUNDLE="$PWD/$bundle"
    build build-asan all -DCMAKE_BUILD_TYPE=Debug -DTALLOMIRA_SANITIZE=ON
    build build-fuzz fuzzers -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOMIRA_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    ;;
esac
