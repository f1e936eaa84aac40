#!/usr/bin/env bash
# Reads real image files under valgrind's memcheck: a few that read well, one of each reader and
# layout, in one run that chooses each in turn; then damaged and truncated ones, each of which
# must fail cleanly. The runs go side by side, as memcheck is slow. Any memory error (an uninitialised value that decides something, a read out
# of bounds, a leak) fails the test. Skipped (77) without the real files.
# usage: real_files_valgrind.sh VALGRIND TOOL SUPPRESSIONS REAL_FILES WORK_DIR
set -uo pipefail
valgrind=$1 tool=$2 supp=$3 real=$4 work=$5
[[ -d $real ]] || { echo "skipped: no real files at $real"; exit 77; }
cd "$real" || exit 1
mkdir -p "$work"

memcheck() {
    "$valgrind" -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite \
        --show-leak-kinds=definite --suppressions="$supp" "$tool" --out "$work" "$@" >/dev/null
}

good=(exr/DisplayWindow_t01.exr exr/MultiResolution_ColorCodedLevels.exr
      bmp/bmp_images_lenient_rle_overflow.bmp hdr/hdr_images_rgbr4x4.hdr jpeg/jpg_progressive_test.jpg
      png/basn3p04.png png/basn4a16.png pnm/16_bit_binary.pgm tga/rgb32rle.tga
      tiff/tiff_testsuite_cmyk_u8_trunc_case.tif)
bad=(made-here/trunc50_ScanLines_Cannon.exr made-here/trunc50_debian_desktop-base_logo+emerald.png
     made-here/trunc50_testorig.jpg made-here/trunc90_hdr_images_scale.hdr
     png/crashers_huge_tEXt_chunk.png tga/regression_tga_slice-copy-length.tga bmp/bmp_images_rgb24rle24.bmp)

# memcheck LABEL EXPECTED_STATUS ARGS...: one run in the background, its verdict in $work.
check() {
    local label=$1 expected=$2; shift 2
    ( memcheck "$@" 2>&1 | grep -v '^tallomira-host: '; status=${PIPESTATUS[0]}
      if [[ $status != "$expected" ]]; then echo "FAILED (status $status, expected $expected): $label"; fi
    ) > "$work/$label.verdict" &
}
actions=()
for i in "${!good[@]}"; do actions+=(--do "choose $((i + 1))"); done
check good 0 "${actions[@]}" "${good[@]}"
for file in "${bad[@]}"; do check "${file//\//_}" 1 "$file"; done
wait
cat "$work"/*.verdict
grep -q . "$work"/*.verdict && exit 1
echo "${#good[@]} files read and ${#bad[@]} refused cleanly under memcheck"
