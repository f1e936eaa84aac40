#!/bin/sh
# Runs the fixed scenario on a Windows module under Wine and on the Linux module natively; the
# two reports must be byte-identical.
#   wine_scenario.sh 32|64 LINUX_RUNNER LINUX_MODULE WINDOWS_RUNNER WINDOWS_MODULE WORK_DIR
# The 32-bit run exits 77 (skipped) where this machine's kernel cannot execute 32-bit programs,
# which Wine's 32-bit loader is; Debian's wine64 runs everywhere.
set -u
bits="$1" linux_runner="$2" linux_module="$3" windows_runner="$4" windows_module="$5" work="$6"
mkdir -p "$work"

"$linux_runner" "$linux_module" "$work/report-linux.txt" || { echo "the Linux scenario failed" >&2; exit 1; }

if [ "$bits" = 64 ]; then
    loader=/usr/lib/wine/wine64 arch=win64
else
    loader=/usr/lib/wine/wine arch=win32
fi
[ -x "$loader" ] || { echo "$loader is not installed" >&2; exit 1; }
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH="$arch"
unset DISPLAY WAYLAND_DISPLAY

# 126: the kernel refused to execute the loader (no 32-bit support on this machine).
"$loader" --version >/dev/null 2>&1
if [ $? -eq 126 ]; then
    echo "SKIPPED: this machine's kernel cannot execute $bits-bit programs, so Wine cannot run the $bits-bit host" >&2
    exit 77
fi

# Wine finds the module beside the runner, as the host finds a plug-in by its path.
cp "$windows_module" "$work/tallomira.dll"
cp "$windows_runner" "$work/tallomira-scenario.exe"
(cd "$work" && timeout 600 "$loader" tallomira-scenario.exe tallomira.dll report-windows.txt) </dev/null 2>"$work/wine.log"
status=$?
[ $status -eq 0 ] || { tail -n 20 "$work/wine.log" >&2; echo "the $bits-bit Windows scenario under Wine failed ($status)" >&2; exit 1; }
if ! cmp "$work/report-linux.txt" "$work/report-windows.txt"; then
    diff "$work/report-linux.txt" "$work/report-windows.txt" | head -20 >&2
    exit 1
fi
echo "the Linux and the $bits-bit Windows reports are identical ($(wc -l < "$work/report-linux.txt") lines)"
