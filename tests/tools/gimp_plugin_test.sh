#!/usr/bin/env bash
# The GIMP plug-in, run headless on the samples through the PDB as a batch
# would run it (gimp -i -b), gives the pixels 'tintora correct' writes, byte
# for byte, with and without alpha, and sample for sample on a 16-bit image.
# Usage: gimp_plugin_test.sh PLUGIN TOOL SAMPLES
set -euo pipefail
plugin=$1 tool=$2 samples=$3
for program in gimp ffmpeg; do
  command -v "$program" >/dev/null || { echo "$program is not installed (scripts/setup.sh gimp tools)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A GIMP profile of its own, holding only this plug-in (in a directory of its name).
export HOME=$work XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/GIMP/2.10/plug-ins/tintora-gimp"
cp "$plugin" "$XDG_CONFIG_HOME/GIMP/2.10/plug-ins/tintora-gimp/tintora-gimp"

pixels() { ffmpeg -loglevel error -nostdin -i "$1" -f rawvideo -pix_fmt "$2" -; }
failed=0
# name:pixel format:what GIMP does to the picture before the plug-in runs
for case in coffee:rgb24: "chelsea:rgba:(gimp-layer-add-alpha drawable)" \
            "coffee16:rgb48le:(gimp-image-convert-precision image PRECISION-U16-GAMMA)"; do
  IFS=: read -r name format prepare <<<"$case"
  in=$work/$name.png
  # GIMP saves the picture as prepared, and the tool corrects that file.
  gimp -i -d -f --no-shm -b "
    (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$samples/${name%16}.png\" \"in.png\")))
           (drawable (car (gimp-image-get-active-drawable image))))
      $prepare
      (set! drawable (car (gimp-image-get-active-drawable image)))
      (file-png-save2 RUN-NONINTERACTIVE image drawable \"$in\" \"$in\" 0 9 0 0 0 0 0 0 0)
      (plug-in-tintora-auto RUN-NONINTERACTIVE image drawable)
      (file-png-save2 RUN-NONINTERACTIVE image drawable \"$work/$name-gimp.png\" \"$name-gimp.png\"
                      0 9 0 0 0 0 0 0 0))" -b "(gimp-quit 0)" >"$work/gimp.log" 2>&1 || true
  if [ ! -s "$in" ] || [ ! -s "$work/$name-gimp.png" ]; then
    echo "$name: GIMP wrote nothing" >&2
    cat "$work/gimp.log" >&2
    failed=1
    continue
  fi
  "$tool" correct "$in" "$work/$name-tool.png" --quiet
  if cmp -s <(pixels "$work/$name-gimp.png" "$format") <(pixels "$work/$name-tool.png" "$format"); then
    echo "$name ($format): the plug-in's pixels are the tool's"
  else
    echo "$name ($format): the plug-in's pixels differ from the tool's" >&2
    failed=1
  fi
done
# The 16-bit picture stayed 16-bit all the way (bit depth in the PNG header).
for file in coffee16.png coffee16-gimp.png coffee16-tool.png; do
  depth=$(od -An -tu1 -j24 -N1 "$work/$file" | tr -d ' ')
  [ "$depth" = 16 ] || { echo "$file: $depth bits a sample, not 16" >&2; failed=1; }
done
exit "$failed"
