#!/usr/bin/env bash
# The GIMP plug-in, run headless on the samples through the PDB as a batch
# would run it (gimp -i -b), gives the pixels 'tintora correct' writes, byte
# for byte, with and without alpha. Usage: gimp_plugin_test.sh PLUGIN TOOL SAMPLES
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
for case in coffee:rgb24 chelsea:rgba; do
  name=${case%%:*} format=${case#*:}
  in=$work/$name.png
  cp "$samples/$name.png" "$in"
  alpha=""
  if [ "$format" = rgba ]; then
    alpha="(gimp-layer-add-alpha drawable)"
    # The tool gets the same picture with its (opaque) alpha channel.
    ffmpeg -loglevel error -nostdin -i "$samples/$name.png" -pix_fmt rgba "$in" -y
  fi
  gimp -i -d -f --no-shm -b "
    (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$in\" \"$in\")))
           (drawable (car (gimp-image-get-active-drawable image))))
      $alpha
      (plug-in-tintora-auto RUN-NONINTERACTIVE image drawable)
      (file-png-save2 RUN-NONINTERACTIVE image drawable \"$work/$name-gimp.png\" \"$name-gimp.png\"
                      0 9 0 0 0 0 0 0 0))" -b "(gimp-quit 0)" >"$work/gimp.log" 2>&1 || true
  "$tool" correct "$in" "$work/$name-tool.png" --quiet
  if [ ! -s "$work/$name-gimp.png" ]; then
    echo "$name: GIMP wrote nothing" >&2
    cat "$work/gimp.log" >&2
    failed=1
  elif cmp -s <(pixels "$work/$name-gimp.png" "$format") <(pixels "$work/$name-tool.png" "$format"); then
    echo "$name ($format): the plug-in's pixels are the tool's"
  else
    echo "$name ($format): the plug-in's pixels differ from the tool's" >&2
    failed=1
  fi
done
exit "$failed"
