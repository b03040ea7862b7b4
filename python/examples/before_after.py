"""Tintora in a notebook: a picture before and after the automatic
correction, and the tables the correction drew.

Run it as a script (it writes a PNG), or cell by cell in Jupyter or an
editor that knows "# %%" cells:

    .venv/bin/python python/examples/before_after.py --out before_after.png
"""

# %% Load a picture as a numpy array: (H, W, 3) uint8, RGB.
import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")  # no display needed; drop this line in a notebook
import matplotlib.pyplot as plt
import numpy as np
from PIL import Image

import tintora

here = pathlib.Path(__file__).resolve().parent
parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("picture", nargs="?", default=here.parents[1] / "samples" / "chelsea.png")
parser.add_argument("--out", default="before_after.png", help="PNG to write")
args = parser.parse_args()

before = np.asarray(Image.open(args.picture).convert("RGB"))

# %% Correct it: black and white points found in the picture, colour cast removed.
after = tintora.correct(before)
points = tintora.last_processing("correct").points()
print(f"tintora {tintora.__version__}: black point {points['black'][0][:3]} -> {points['black'][1][:3]}, "
      f"white point {points['white'][0][:3]} -> {points['white'][1][:3]}")

# %% A variant: a gray area (the white fur of the chest) comes out neutral, and
# each channel's table bends through it along a tone curve.
gray_area = (40, 235, 75, 265)
neutral = tintora.correct(before, areas=[("gray", gray_area)], curve="lagrange")
tables = tintora.last_processing("correct").tables()

# %% Show them side by side, with the tables of the variant.
figure, axes = plt.subplots(1, 4, figsize=(17, 4), gridspec_kw={"width_ratios": [3, 3, 3, 2]})
titles = ("before", "tintora.correct(picture)", "the box made neutral, lagrange curve")
for axis, picture, title in zip(axes, (before, after, neutral), titles):
    axis.imshow(picture)
    axis.set_title(title)
    axis.axis("off")
axes[2].add_patch(plt.Rectangle(gray_area[:2], gray_area[2] - gray_area[0], gray_area[3] - gray_area[1],
                                fill=False, edgecolor="white"))
for table, colour in zip(tables[:3], ("red", "green", "blue")):
    axes[3].plot(table, color=colour)
axes[3].plot([0, 255], [0, 255], color="gray", linestyle="--", linewidth=0.8)
axes[3].set(title="tables of the variant", xlabel="input level", ylabel="output level",
            xlim=(0, 255), ylim=(0, 255), aspect="equal")
figure.tight_layout()
figure.savefig(args.out, dpi=80)
print(f"wrote {args.out}")
