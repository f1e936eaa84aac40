#!/bin/sh
# A Windows module: a PE DLL for the expected machine (i386: PE32, x86-64: PE32+) whose export
# table holds exactly _mod_descrip, which needs only system DLLs (KERNEL32, msvcrt, OPENGL32),
# which keeps no 32-byte vector on the stack with aligned moves, and whose version resource
# names the product and its version.
#   check_dll.sh DLL i386|x86-64 VERSION
set -eu
dll="$1" arch="$2" version="$3"
case "$arch" in
    i386) objdump=i686-w64-mingw32-objdump format=pei-i386 magic='(PE32)' ;;
    x86-64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 magic='(PE32+)' ;;
    *) echo "check_dll.sh: unknown machine $arch" >&2; exit 2 ;;
esac
fail() { echo "$dll: $*" >&2; exit 1; }

$objdump -f "$dll" | grep -q "file format $format\$" || fail "not a PE file for $arch"
$objdump -f "$dll" | grep -q "architecture: i386" || fail "machine type is not x86"
$objdump -p "$dll" | grep -q "Magic.*$magic" || fail "not a $magic image"

exports=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -v 'Table' | grep -E '^\s*\[' | awk '{print $NF}')
[ "$exports" = "_mod_descrip" ] || fail "exports: $exports"

imports=$($objdump -p "$dll" | awk '/DLL Name:/ {print toupper($3)}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.DLL MSVCRT.DLL OPENGL32.DLL " ] || fail "imports: $imports"

# The AVX2 steps must not move 32-byte values to or from the stack with aligned moves: Windows
# aligns the stack to 16 bytes at most, and GCC does not realign it there for them (GCC bug 54412).
stackmove='vmov(aps|apd|dqa)[[:space:]]+(%ymm[0-9]+,[^(]*\((%rsp|%rbp|%esp|%ebp)\)|[^,]*\((%rsp|%rbp|%esp|%ebp)\),%ymm)'
! $objdump -d "$dll" | grep -qE "$stackmove" || fail "aligned 32-byte moves on the stack: $($objdump -d "$dll" | grep -E "$stackmove" | head -1)"

# The version resource's strings are UTF-16: each name is followed by its value.
resource=$(strings -el -n 3 "$dll" | sed -n '/^StringFileInfo$/,$p')
value() { printf '%s\n' "$resource" | sed -n "/^$1\$/{n;p;q}"; }
[ "$(value ProductName)" = "Tallomira" ] || fail "product name: $(value ProductName)"
[ "$(value FileVersion)" = "$version" ] || fail "file version: $(value FileVersion), expected $version"
[ "$(value ProductVersion)" = "$version" ] || fail "product version: $(value ProductVersion), expected $version"
[ -n "$(value FileDescription)" ] || fail "no file description"
echo "$dll: $magic $arch, exports _mod_descrip only, imports $imports, version $version"
