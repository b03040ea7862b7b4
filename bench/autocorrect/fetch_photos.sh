#!/usr/bin/env bash
# Fetches the development photographs listed in photos.txt from Debian's
# packages (apt-get download + dpkg -x: nothing is installed on the system) and
# writes each as NAME.png, 8-bit RGB with no alpha, ICC profile or metadata,
# into the cache folder (default bench/autocorrect/.photos). The packages'
# .deb files stay in CACHE/debs so that a second run downloads nothing.
# Needs Debian's python3 with Pillow and numpy (scripts/setup.sh
# bench-autocorrect). Usage: fetch_photos.sh [CACHE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-$here/.photos}
mkdir -p "$cache/debs"
cache=$(cd "$cache" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
mapfile -t packages < <(sed 's/#.*//' "$here/photos.txt" | awk 'NF == 3 { print $2 }' | sort -u)

download() { # PACKAGE
  (cd "$cache/debs" && apt-get download "$1" >/dev/null 2>&1)
}
updated=""
for pkg in "${packages[@]}"; do
  compgen -G "$cache/debs/${pkg}_*.deb" >/dev/null && continue
  if ! download "$pkg"; then
    # apt-get download only knows packages once the lists are there.
    if [ -z "$updated" ]; then
      sudo=""
      [ "$(id -u)" -ne 0 ] && sudo="sudo"
      $sudo apt-get update -qq
      updated=1
    fi
    download "$pkg" || { echo "fetch_photos.sh: apt-get download $pkg failed" >&2; exit 1; }
  fi
done

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for pkg in "${packages[@]}"; do
  debs=("$cache/debs/${pkg}"_*.deb)
  dpkg -x "${debs[-1]}" "$tree"
done

"$python" - "$here/photos.txt" "$tree" "$cache" <<'PY'
import sys
from pathlib import Path

import numpy as np
from PIL import Image

listing, tree, cache = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
rows = [line.split("#")[0].split() for line in listing.read_text().splitlines()]
rows = [r for r in rows if len(r) == 3]
for name, package, path in rows:
    with Image.open(tree / path) as image:
        if image.mode not in ("RGB", "RGBA", "P", "CMYK"):
            sys.exit(f"fetch_photos.sh: {path} is {image.mode}, not an 8-bit colour picture")
        pixels = np.asarray(image.convert("RGB"))
    spread = np.abs(pixels.astype(np.int16) - pixels[..., 1:2]).max()
    if spread < 8:
        sys.exit(f"fetch_photos.sh: {path} is grey, not a colour photograph")
    Image.fromarray(pixels, "RGB").save(cache / f"{name}.png", compress_level=6)
    print(f"{name:28s} {pixels.shape[1]:5d} x {pixels.shape[0]:<5d} {package}: {path}")
print(f"{len(rows)} photographs in {cache}")
PY
