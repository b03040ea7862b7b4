#!/usr/bin/env bash
# Remakes the pictures in docs/images/ with the tool: the corrected samples
# shown beside the originals in the README, and the tone-curve chart.
# Usage: tools/make-doc-images.sh [path/to/tintora]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/tools/tintora}
"$tool" correct samples/chelsea.png docs/images/chelsea-corrected.jpg --quality 85 --force --quiet
"$tool" correct samples/coffee.png docs/images/coffee-corrected.jpg --quality 85 --force --quiet
"$tool" curves --points 0,96:150,255 --param 0.5 --plot docs/images/curves.svg --force --quiet
echo "docs/images/chelsea-corrected.jpg docs/images/coffee-corrected.jpg docs/images/curves.svg"
