#!/bin/sh
# The Windows release bundle: exactly the two modules, INSTALL.txt and SHA256SUMS under the
# bundle's folder, the sums right, the modules the ones just built.
#   check_bundle.sh ZIP DLL_32 DLL_64 VERSION
set -eu
zip="$1" dll32="$2" dll64="$3" version="$4"
fail() { echo "$zip: $*" >&2; exit 1; }
[ "$(basename "$zip")" = "tallomira-$version-windows.zip" ] || fail "named for another version than $version"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || fail "not a readable zip file"
listing=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
[ "$listing" = "./INSTALL.txt ./SHA256SUMS ./x64/tallomira.dll ./x86/tallomira.dll " ] || fail "holds $listing"
(cd "$work" && sha256sum --quiet -c SHA256SUMS) || fail "a sum in SHA256SUMS is wrong"
[ "$(wc -l < "$work/SHA256SUMS")" -eq 3 ] || fail "SHA256SUMS does not cover exactly the other three files"
cmp -s "$work/x86/tallomira.dll" "$dll32" || fail "x86/tallomira.dll is not the 32-bit build"
cmp -s "$work/x64/tallomira.dll" "$dll64" || fail "x64/tallomira.dll is not the 64-bit build"
for text in "Tallomira $version" zarv3_tallomira3 x86 x64 Autoupdate "ReCalc Zoom" QuickHisto; do
    grep -q "$text" "$work/INSTALL.txt" || fail "INSTALL.txt does not mention $text"
done
! grep -q '@' "$work/INSTALL.txt" || fail "INSTALL.txt holds an unfilled @...@ field"
echo "$zip: both modules, INSTALL.txt and SHA256SUMS, sums right"
