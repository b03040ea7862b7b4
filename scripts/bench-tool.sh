#!/usr/bin/env bash
# The tintora tool end to end against libvips' comparable pipeline
# ("vips scale": measure, then stretch to the full range), all in one run:
#   - PNG to PNG and JPEG to JPEG correction of a 4000 x 2667 photograph,
#     wall-time ratio tool / vips (medians of paired runs);
#   - PNG size: the tool's file / the same pixels written by libpng with its
#     defaults (tools/bench/png-defaults.c), and vips' / libpng's;
#   - PNG reading: the tool reading a PNG and writing a BMP / vips doing so;
#   - peak memory of correct on a 48-megapixel PNG and JPEG / the decoded
#     picture, beside the limit 1.5 x picture + 32 MB;
#   - apply-preset on a batch of 2000 x 1500 JPEGs: speed-up with -j N;
#   - correct --out-dir on the same batch (each picture measured anew):
#     speed-up with -j N, and its wall time / apply-preset's at -j 1.
# Timing is farm-bench's (whole processes, median of paired runs). Pictures
# go to build-bench-tool/, the tool is built by the install preset in
# build-install/. TINTORA_BENCH_FILES sets the batch size.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tools bench-tool
root=$(pwd)
work=$root/build-bench-tool
jobs=${TINTORA_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && jobs=6
cmake --preset install >/dev/null
cmake --build --preset install -j "$jobs" --target tintora_tool >/dev/null
tool=$root/build-install/tools/tintora
cc -O2 tools/bench/png-defaults.c -o "$work/png-defaults" $(pkg-config --cflags --libs libpng)
cd "$work"

# A photograph enlarged to camera size, with sensor-like noise.
photo() { # NAME WIDTH
  local name=$1 width=$2
  [ -f "$name.png" ] && return
  vips resize "$root/samples/coffee.png" big.v "$(awk -v w="$width" 'BEGIN { print w / 600 }')"
  vips gaussnoise noise.v "$(vipsheader -f width big.v)" "$(vipsheader -f height big.v)" --mean 0 --sigma 3
  vips add big.v noise.v sum.v
  vips cast sum.v "$name.png" uchar
  vips copy "$name.png" "$name.jpg[Q=92]"
  rm -f big.v noise.v sum.v
}
photo photo 4000
photo large 8000

# farm-bench's median of a line (e.g. "A/B wall", "A peak").
median() { awk -v a="$1" -v b="$2" '$1 == a && $2 == b { print $(NF - 1) }'; }
bench() { farm-bench -n "${TINTORA_BENCH_RUNS:-5}" --timeout 600 "$@"; }

echo "tintora tool benchmark: $(nproc) cores; $(vips --version)"
echo "picture: photo.png/.jpg $(vipsheader -f width photo.png) x $(vipsheader -f height photo.png)"
echo
printf '%-52s %10s\n' "ratio (medians, same run)" "value"
png=$(bench --vs "vips scale photo.png vips.png" -- "$tool" correct photo.png tool.png --force --quiet)
printf '%-52s %10s\n' "PNG->PNG correct, wall: tool / vips scale" "$(median A/B wall <<<"$png")"
jpg=$(bench --vs "vips scale photo.jpg vips.jpg[Q=92]" -- "$tool" correct photo.jpg tool.jpg --force --quiet)
printf '%-52s %10s\n' "JPEG->JPEG correct, wall: tool / vips scale" "$(median A/B wall <<<"$jpg")"
read_png=$(bench --vs "vips copy photo.png vips.bmp" -- "$tool" correct photo.png tool.bmp --force --quiet \
  --white-mode 0 --black-mode 0)
printf '%-52s %10s\n' "PNG read (to BMP), wall: tool / vips copy" "$(median A/B wall <<<"$read_png")"

./png-defaults tool.png libpng.png
size() { stat -c %s "$1"; }
printf '%-52s %10.3f\n' "PNG size: tool / libpng defaults (same pixels)" \
  "$(awk -v a="$(size tool.png)" -v b="$(size libpng.png)" 'BEGIN { print a / b }')"
"$tool" correct tool.png tool-again.bmp --force --quiet --white-mode 0 --black-mode 0
vips copy tool-again.bmp vips-same.png
printf '%-52s %10.3f\n' "PNG size: vips pngsave / libpng defaults" \
  "$(awk -v a="$(size vips-same.png)" -v b="$(size libpng.png)" 'BEGIN { print a / b }')"

decoded=$(($(vipsheader -f width large.png) * $(vipsheader -f height large.png) * 3))
for f in large.png large.jpg; do
  ext=${f##*.}
  peak=$(bench -- "$tool" correct "$f" "out.$ext" --force --quiet | median A peak)
  printf '%-52s %10.3f\n' "peak memory, correct $f: peak / decoded picture" \
    "$(awk -v p="$peak" -v d="$decoded" 'BEGIN { print p * 1048576 / d }')"
  printf '%-52s %10.3f\n' "  peak / (1.5 x decoded + 32 MB)" \
    "$(awk -v p="$peak" -v d="$decoded" 'BEGIN { print p * 1048576 / (1.5 * d + 32 * 1048576) }')"
done

files=${TINTORA_BENCH_FILES:-48}
mkdir -p batch
if [ "$(ls batch | wc -l)" -ne "$files" ]; then
  rm -rf batch && mkdir batch
  vips resize photo.png small.v 0.5
  for i in $(seq 1 "$files"); do vips copy small.v "batch/$i.jpg[Q=92]"; done
  rm -f small.v
fi
"$tool" correct batch/1.jpg preset.jpg --save-preset preset.hvp --force --quiet
one=""
for jobs in 1 2 4 "$(nproc)"; do
  wall=$(bench -- "$tool" apply-preset preset.hvp batch/*.jpg --out-dir "out-$jobs" --force --quiet \
    -j "$jobs" | median A wall)
  [ -z "$one" ] && one=$wall
  printf '%-52s %10.2f\n' "apply-preset, $files JPEGs 2000 x 1333: speed-up -j $jobs" \
    "$(awk -v a="$one" -v b="$wall" 'BEGIN { print a / b }')"
done
preset_one=$one
one=""
for jobs in 1 2 4 "$(nproc)"; do
  wall=$(bench -- "$tool" correct batch/*.jpg --out-dir "each-$jobs" --force --quiet -j "$jobs" | median A wall)
  [ -z "$one" ] && one=$wall
  printf '%-52s %10.2f\n' "correct --out-dir, $files JPEGs: speed-up -j $jobs" \
    "$(awk -v a="$one" -v b="$wall" 'BEGIN { print a / b }')"
done
printf '%-52s %10.2f\n' "correct --out-dir / apply-preset, wall at -j 1" \
  "$(awk -v a="$one" -v b="$preset_one" 'BEGIN { print a / b }')"
