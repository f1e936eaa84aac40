#!/usr/bin/env bash
# Builds the two Windows modules (see setup.sh windows) and writes the release bundle
#   dist/tallomira-<version>-windows.zip
# holding x86/tallomira.dll (the host's 32-bit releases), x64/tallomira.dll (its 64-bit ones),
# INSTALL.txt for artists and SHA256SUMS of the other three files. Prints the bundle's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh windows

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)
[[ -n $version ]] || { echo "package: no version in build-win/CMakeCache.txt" >&2; exit 1; }
name=tallomira-$version-windows
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir -p "$stage/$name/x86" "$stage/$name/x64" dist
cp build-win/tallomira.dll "$stage/$name/x86/tallomira.dll"
cp build-win64/tallomira.dll "$stage/$name/x64/tallomira.dll"
sed "s/@VERSION@/$version/g" docs/INSTALL.txt.in >"$stage/$name/INSTALL.txt"
(cd "$stage/$name" && sha256sum x86/tallomira.dll x64/tallomira.dll INSTALL.txt >SHA256SUMS)
# The files of the bundle carry the time of the last commit, so that building the
# same sources again gives the same bundle.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
find "$stage/$name" -exec touch -h -d "@$stamp" {} +
rm -f "dist/$name.zip"
(cd "$stage/$name" && cmake -E tar cf "$OLDPWD/dist/$name.zip" --format=zip --mtime="$(date -u -d "@$stamp" "+%Y-%m-%d %H:%M:%S UTC")" -- \
    x86/tallomira.dll x64/tallomira.dll INSTALL.txt SHA256SUMS)
echo "dist/$name.zip"
