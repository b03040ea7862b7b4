#!/usr/bin/python3
"""Automatic correction on real photographs: the tintora tool against peer methods.

Every photo P is damaged five ways; each method M corrects P, the damaged copies
and a copy with isolated specks, and the results are compared (see README.md
beside this file for what each number means). Methods are the built-in peers,
the tool (`NAME=tool:ARGS`) and Python functions (`NAME=py:MODULE:FUNC`).
Peer results are cached on disk; the tool and Python methods always run.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import fnmatch
import hashlib
import importlib
import json
import math
import multiprocessing
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import zlib
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
from PIL import Image, ImageOps

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

# name: (a, b) for D = clip(round(P * a + b)), or ("gamma", exponents) for
# D = round(255 * (P / 255) ** e); per channel R, G, B where a tuple is given.
DAMAGES = {
    "fade_blue": (0.55, (20, 45, 70)),
    "fade_warm": (0.7, (50, 20, 10)),
    "gain": ((0.8, 1.0, 1.2), 0),
    "gamma": ("gamma", (0.8, 1.0, 1.25)),
    "fade_gray": (0.6, 40),
}
SPECKS = 20  # white ones and as many black ones
VARIANTS = ["original", *DAMAGES, "specks"]


def damage(photo: np.ndarray, name: str) -> np.ndarray:
    a, b = DAMAGES[name]
    x = photo.astype(np.float64)
    if a == "gamma":
        out = 255.0 * (x / 255.0) ** np.asarray(b, dtype=np.float64)
    else:
        out = x * np.asarray(a, dtype=np.float64) + np.asarray(b, dtype=np.float64)
    # np.rint rounds halves to the even neighbour.
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def speck_positions(photo_name: str, height: int, width: int) -> np.ndarray:
    """Flat pixel indices: the first SPECKS white, the next SPECKS black."""
    rng = np.random.default_rng(zlib.crc32(photo_name.encode()))
    return rng.choice(height * width, size=2 * SPECKS, replace=False)


def add_specks(photo: np.ndarray, positions: np.ndarray) -> np.ndarray:
    out = photo.copy()
    flat = out.reshape(-1, 3)
    flat[positions[:SPECKS]] = 255
    flat[positions[SPECKS:]] = 0
    return out


def variant_image(photo: np.ndarray, photo_name: str, variant: str) -> np.ndarray:
    if variant == "original":
        return photo
    if variant == "specks":
        return add_specks(photo, speck_positions(photo_name, *photo.shape[:2]))
    return damage(photo, variant)


def read_rgb(path: Path) -> np.ndarray:
    with Image.open(path) as image:
        if image.mode in ("I", "I;16", "I;16B", "F"):
            raise RuntimeError(f"{path}: {image.mode} output, not 8-bit")
        return np.asarray(image.convert("RGB"))


def write_rgb(path: Path, pixels: np.ndarray) -> None:
    tmp = path.with_name(path.name + f".{os.getpid()}.tmp")
    Image.fromarray(pixels, "RGB").save(tmp, format="PNG", compress_level=1)
    os.replace(tmp, path)


def run(cmd: list[str], **kwargs) -> subprocess.CompletedProcess:
    done = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError(f"{shlex.join(cmd)} exited {done.returncode}: {done.stderr.strip()[-400:]}")
    return done


# --- methods ---------------------------------------------------------------


@dataclass
class Method:
    name: str
    kind: str  # "peer", "tool" or "py"
    definition: str  # what the method runs, for the report and the cache key
    cached: bool = False
    note: str = ""  # why it is unavailable, when it is
    batch: object = None  # fn(list of (in_path, out_path), workdir) for file methods
    array: object = None  # fn(HxWx3 uint8) -> HxWx3 uint8 for in-process methods
    options: dict = field(default_factory=dict)

    def key(self) -> str:
        return f"{self.name}-{hashlib.sha1(self.definition.encode()).hexdigest()[:10]}"


def each_file(fn):
    def batch(pairs, workdir):
        for src, dst in pairs:
            fn(src, dst, workdir)

    return batch


def pillow_autocontrast(cutoff):
    def correct(pixels):
        return np.asarray(ImageOps.autocontrast(Image.fromarray(pixels, "RGB"), cutoff=cutoff))

    return correct


def opencv_simple_wb(pixels):
    import cv2

    cv2.setNumThreads(1)
    bgr = np.ascontiguousarray(pixels[..., ::-1])
    return np.ascontiguousarray(cv2.xphoto.createSimpleWB().balanceWhite(bgr)[..., ::-1])


def imagemagick():
    for candidate in ("/usr/bin/convert", shutil.which("convert")):
        if candidate and os.access(candidate, os.X_OK):
            done = subprocess.run([candidate, "-version"], capture_output=True, text=True)
            if done.stdout.startswith("Version: ImageMagick"):
                return candidate
    return None


def vips_linear(src, dst, lows, highs):
    scale = [255.0 / (h - l) if h > l else 1.0 for l, h in zip(lows, highs)]
    offset = [-l * s if h > l else 0.0 for l, h, s in zip(lows, highs, scale)]
    # "--" ends the options: the offsets are negative numbers.
    run(["vips", "linear", "--uchar", "--", str(src), str(dst), " ".join(map(repr, scale)),
         " ".join(map(repr, offset))])


def vips_minmax(src, dst, workdir):
    stats = workdir / "stats.csv"
    run(["vips", "stats", str(src), str(stats)])
    rows = [list(map(float, line.split())) for line in stats.read_text().splitlines() if line.strip()]
    # Row 0 covers all bands, rows 1..3 the bands; columns min, max, ...
    vips_linear(src, dst, [r[0] for r in rows[1:4]], [r[1] for r in rows[1:4]])


def vips_percentiles(src, dst, workdir):
    # vips percent finds the level below which a percentage of the pixels lie;
    # asked for 99.5 % it answers the maximum (its cumulative histogram is
    # normalised to 0..255 and compared with 2.56 x the percentage), so the
    # white end is the 0.5 % level of the inverted band, as the black end is.
    lows, highs = [], []
    for band in range(3):
        one, inverted = workdir / f"band{band}.v", workdir / f"inverted{band}.v"
        run(["vips", "extract_band", str(src), str(one), str(band)])
        run(["vips", "invert", str(one), str(inverted)])
        lows.append(float(run(["vips", "percent", str(one), "0.5"]).stdout))
        highs.append(255.0 - float(run(["vips", "percent", str(inverted), "0.5"]).stdout))
    vips_linear(src, dst, lows, highs)


# Each -b command is evaluated on its own, so the loop and its list go in one.
GIMP_SCRIPT = """
(for-each
  (lambda (pair)
    (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE (car pair) (car pair))))
           (drawable (car (gimp-image-flatten image))))
      (gimp-drawable-levels-stretch drawable)
      (file-png-save RUN-NONINTERACTIVE image drawable (cadr pair) (cadr pair) 0 1 0 0 0 0 0)
      (gimp-image-delete image)))
  (list PAIRS))
"""


def gimp_batch(pairs, workdir):
    # One GIMP start for all the pictures of a photo: starting it takes seconds.
    def quote(path):
        return '"' + str(path).replace("\\", "\\\\").replace('"', '\\"') + '"'

    lists = " ".join(f"(list {quote(src)} {quote(dst)})" for src, dst in pairs)
    profile = workdir / "gimp-profile"
    for folder in ("brushes", "dynamics", "fonts", "gradients", "palettes", "patterns", "tool-presets"):
        (profile / folder).mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, GIMP2_DIRECTORY=str(profile), HOME=str(workdir))
    done = run(["gimp", "-i", "-n", "-d", "-f", "-b", GIMP_SCRIPT.strip().replace("PAIRS", lists),
                "-b", "(gimp-quit 0)"], env=env, timeout=600)
    missing = [str(dst) for _, dst in pairs if not Path(dst).exists()]
    if missing:
        raise RuntimeError(f"GIMP wrote no {missing[0]}: {done.stderr.strip()[-400:]}")


def peers() -> list[Method]:
    out = [
        Method("pillow-ac0", "peer", "Pillow ImageOps.autocontrast(cutoff=0)", array=pillow_autocontrast(0)),
        Method("pillow-ac0.5", "peer", "Pillow ImageOps.autocontrast(cutoff=0.5)", array=pillow_autocontrast(0.5)),
    ]
    convert = imagemagick()
    for name, args in (("im-auto-level", ["-channel", "RGB", "-auto-level"]),
                       ("im-stretch0.5", ["-channel", "RGB", "-contrast-stretch", "0.5%x0.5%"])):
        m = Method(name, "peer", "ImageMagick convert IN " + " ".join(args) + " OUT")
        if convert:
            m.batch = each_file(lambda src, dst, _w, a=args: run(
                [convert, str(src), *a, "-depth", "8", f"PNG24:{dst}"]))
        else:
            m.note = "ImageMagick's convert not found (Debian package imagemagick)"
        out.append(m)
    m = Method("gm-normalize", "peer", "GraphicsMagick gm convert IN -normalize OUT")
    if shutil.which("gm"):
        m.batch = each_file(lambda src, dst, _w: run(["gm", "convert", str(src), "-normalize", "-depth", "8",
                                                      f"PNG24:{dst}"]))
    else:
        m.note = "gm not found (Debian package graphicsmagick)"
    out.append(m)
    for name, fn, text in (("vips-minmax", vips_minmax, "per-band min and max + linear"),
                           ("vips-p0.5", vips_percentiles, "per-band 0.5 % percent at each end + linear")):
        m = Method(name, "peer", "libvips (vips CLI) " + text)
        if shutil.which("vips"):
            m.batch = each_file(fn)
        else:
            m.note = "vips not found (Debian package libvips-tools)"
        out.append(m)
    m = Method("gimp-stretch", "peer", "GIMP script-fu gimp-drawable-levels-stretch")
    if shutil.which("gimp"):
        m.batch = gimp_batch
    else:
        m.note = "gimp not found (Debian package gimp)"
    out.append(m)
    m = Method("cv-simplewb", "peer", "OpenCV cv2.xphoto.createSimpleWB().balanceWhite")
    try:
        import cv2

        if hasattr(cv2, "xphoto"):
            m.array = opencv_simple_wb
        else:
            m.note = "cv2 has no xphoto module"
    except ImportError:
        m.note = "cv2 not importable (Debian package python3-opencv)"
    out.append(m)
    for p in out:
        p.cached = True
    return out


def default_tool() -> str | None:
    built = [ROOT / d / "tools" / "tintora" for d in ("build-release", "build")]
    built = [p for p in built if p.is_file() and os.access(p, os.X_OK)]
    if built:
        return str(max(built, key=lambda p: p.stat().st_mtime))
    return shutil.which("tintora")


def tool_method(name: str, args: str, tool: str | None) -> Method:
    m = Method(name, "tool", f"tintora correct IN OUT {args}".rstrip())
    if not tool:
        m.note = "no tintora tool found (build it, or give --tool)"
        return m
    extra = shlex.split(args)
    m.batch = each_file(lambda src, dst, _w: run([tool, "correct", str(src), str(dst), "--force", "--quiet", *extra]))
    return m


def py_method(name: str, target: str) -> Method:
    module, _, func = target.rpartition(":")
    m = Method(name, "py", f"{module}.{func}(pixels)")
    m.options = {"module": module, "func": func}
    return m


def resolve_py(method: Method) -> None:
    for path in (str(Path.cwd()), str(HERE)):
        if path not in sys.path:
            sys.path.insert(0, path)
    try:
        method.array = getattr(importlib.import_module(method.options["module"]), method.options["func"])
    except (ImportError, AttributeError) as error:
        method.note = f"cannot load {method.definition}: {error}"


def parse_method(text: str, tool: str | None) -> Method:
    name, sep, definition = text.partition("=")
    kind, _, rest = definition.partition(":")
    if not sep or not name or kind not in ("tool", "py"):
        raise SystemExit(f"compare.py: --method wants NAME=tool:ARGS or NAME=py:MODULE:FUNC, not {text!r}")
    if kind == "tool":
        return tool_method(name, rest, tool)
    if ":" not in rest:
        raise SystemExit(f"compare.py: --method {text!r}: py: needs MODULE:FUNC")
    return py_method(name, rest)


# --- measuring --------------------------------------------------------------


def mae(a: np.ndarray, b: np.ndarray) -> float:
    return float(np.abs(a.astype(np.int16) - b.astype(np.int16)).mean())


def clipped_percent(pixels: np.ndarray) -> float:
    flat = pixels.reshape(-1, 3)
    return 100.0 * float(((flat == 0) | (flat == 255)).any(axis=1).mean())


def log_ratios(pixels: np.ndarray) -> tuple[float, float]:
    means = pixels.reshape(-1, 3).mean(axis=0, dtype=np.float64)
    # A channel that is 0 everywhere has no ratio; a tiny floor keeps the number finite.
    r, g, b = np.maximum(means, 1e-6)
    return math.log(r / g), math.log(b / g)


def measure(photo_name: str, photo: np.ndarray, outputs: dict[str, np.ndarray]) -> dict:
    base = outputs["original"]
    per_damage = {d: mae(outputs[d], base) for d in DAMAGES}
    worst = max(per_damage, key=per_damage.get)
    keep = np.ones(photo.shape[0] * photo.shape[1], dtype=bool)
    keep[speck_positions(photo_name, *photo.shape[:2])] = False
    speck = mae(outputs["specks"].reshape(-1, 3)[keep], base.reshape(-1, 3)[keep])
    rg0, bg0 = log_ratios(photo)
    rg1, bg1 = log_ratios(base)
    return {
        "damages": per_damage,
        "recovery": float(np.mean(list(per_damage.values()))),
        "worst_damage": per_damage[worst],
        "worst_damage_name": worst,
        "clipped_photo": clipped_percent(photo),
        "clipped_result": clipped_percent(base),
        "added_clipping": clipped_percent(base) - clipped_percent(photo),
        "speck": speck,
        "cast_shift": max(abs(rg1 - rg0), abs(bg1 - bg0)),
        "ln_rg": [rg0, rg1],
        "ln_bg": [bg0, bg1],
    }


# The methods of this run by name; the worker processes are forked and find
# them here (their functions need not be picklable).
METHODS: dict[str, Method] = {}


@dataclass
class Job:
    method: str
    photo: str
    photo_hash: str
    inputs: dict  # variant -> input PNG path
    out_dir: Path  # where results go (the cache for cached methods)
    work: Path
    save: Path | None = None  # a copy of every result goes here, when given


def run_job(job: Job) -> tuple[str, str, dict]:
    method = METHODS[job.method]
    try:
        job.out_dir.mkdir(parents=True, exist_ok=True)
        outputs = {}
        todo = []
        for variant in VARIANTS:
            dst = job.out_dir / f"{variant}.png"
            if method.cached and dst.exists():
                outputs[variant] = read_rgb(dst)
            else:
                todo.append((variant, dst))
        if todo:
            if method.array is not None:
                for variant, dst in todo:
                    src = read_rgb(job.inputs[variant])
                    result = np.asarray(method.array(src))
                    if result.shape != src.shape or result.dtype != np.uint8:
                        raise RuntimeError(f"returned {result.dtype} {result.shape}, not uint8 {src.shape}")
                    outputs[variant] = result
                    if method.cached:
                        write_rgb(dst, result)
            else:
                job.work.mkdir(parents=True, exist_ok=True)
                pairs = [(job.inputs[v], job.work / f"{v}.png") for v, _ in todo]
                method.batch(pairs, job.work)
                for (variant, dst), (_, made) in zip(todo, pairs):
                    outputs[variant] = read_rgb(made)
                    if method.cached:
                        os.replace(made, dst)
        photo = read_rgb(job.inputs["original"])
        for variant, pixels in outputs.items():
            if pixels.shape != photo.shape:
                raise RuntimeError(f"{variant}: result is {pixels.shape}, the photo {photo.shape}")
        if job.save:
            folder = job.save / job.photo
            folder.mkdir(parents=True, exist_ok=True)
            for variant, pixels in outputs.items():
                write_rgb(folder / f"{method.name}.{variant}.png", pixels)
        return method.name, job.photo, measure(job.photo, photo, outputs)
    except Exception as error:  # noqa: BLE001 - one failed photo must not end the run
        return method.name, job.photo, {"error": f"{type(error).__name__}: {error}"}
    finally:
        shutil.rmtree(job.work, ignore_errors=True)


def make_inputs(args: tuple[Path, Path]) -> tuple[str, str, dict]:
    photo_path, folder = args
    name = photo_path.stem
    raw = photo_path.read_bytes()
    photo_hash = hashlib.sha1(raw).hexdigest()[:12]
    folder = folder / f"{name}-{photo_hash}"
    folder.mkdir(parents=True, exist_ok=True)
    paths = {}
    photo = None
    for variant in VARIANTS:
        path = folder / f"{variant}.png"
        if not path.exists():
            if photo is None:
                photo = read_rgb(photo_path)
            write_rgb(path, variant_image(photo, name, variant))
        paths[variant] = path
    return name, photo_hash, paths


# --- reporting --------------------------------------------------------------

def summarise(results: dict, methods: list[Method], photos: list[str], check: str | None) -> dict:
    peer_names = [m.name for m in methods if m.kind == "peer" and m.name in results]
    summary = {}
    for m in methods:
        if m.name not in results:
            continue
        rows = results[m.name]
        good = [p for p in photos if "error" not in rows.get(p, {"error": 1})]
        entry = {"photos": len(good), "failed": [p for p in photos if p not in good]}
        for key in ("recovery", "worst_damage", "added_clipping", "speck", "cast_shift"):
            values = [rows[p][key] for p in good]
            entry[key] = {"median": float(np.median(values)) if values else math.nan,
                          "worst": float(np.max(values)) if values else math.nan}
        # Worst on a photo: a peer among the peers and the checked method, any
        # other method against the peers alone, so that each row stands alone.
        rivals = [n for n in peer_names if n != m.name]
        if m.kind == "peer" and check and check in results and check != m.name:
            rivals.append(check)
        worst_on = []
        for p in good:
            others = [results[n][p]["recovery"] for n in rivals if "error" not in results[n].get(p, {"error": 1})]
            if others and rows[p]["recovery"] >= max(others):
                worst_on.append(p)
        entry["worst_on"] = worst_on
        summary[m.name] = entry
    return summary


def print_table(summary: dict, methods: list[Method], photos: list[str]) -> None:
    print(f"\n{len(photos)} photographs; levels (0..255) except clipping (percentage points) and cast shift (ln)")
    head1 = f"{'method':16s} {'recovery':>15s} {'worst damage':>15s} {'added clipping':>15s} {'speck':>7s}" \
            f" {'cast shift':>15s} {'worst':>6s}"
    head2 = f"{'':16s} {'median':>7s} {'worst':>7s} {'median':>7s} {'worst':>7s} {'median':>7s} {'worst':>7s}" \
            f" {'worst':>7s} {'median':>7s} {'worst':>7s} {'on N':>6s}"
    print(head1)
    print(head2)
    for m in methods:
        s = summary.get(m.name)
        if s is None:
            continue
        cells = []
        for key in ("recovery", "worst_damage", "added_clipping"):
            cells += [s[key]["median"], s[key]["worst"]]
        cells += [s["speck"]["worst"], s["cast_shift"]["median"], s["cast_shift"]["worst"]]
        line = f"{m.name:16s} " + " ".join(f"{v:7.2f}" for v in cells[:7]) + " " + \
               " ".join(f"{v:7.3f}" for v in cells[7:]) + f" {len(s['worst_on']):6d}"
        if s["failed"]:
            line += f"  ({len(s['failed'])} failed)"
        print(line)


def print_per_photo(results: dict, methods: list[Method], photos: list[str]) -> None:
    shown = [m.name for m in methods if m.name in results]
    width = max(8, *map(len, shown))
    for key, title, digits in (("recovery", "recovery", 2), ("worst_damage", "worst damage", 2),
                               ("added_clipping", "added clipping", 2), ("speck", "speck", 3),
                               ("cast_shift", "cast shift", 3)):
        print(f"\nper photo: {title}")
        print(f"{'photo':28s}" + "".join(f" {n:>{width}s}" for n in shown))
        for p in photos:
            cells = []
            for n in shown:
                r = results[n].get(p, {})
                cells.append(f" {r[key]:{width}.{digits}f}" if key in r else f" {'failed':>{width}s}")
            print(f"{p:28s}" + "".join(cells))


def acceptance(check: str, results: dict, summary: dict, methods: list[Method], photos: list[str]) -> list[dict]:
    peer_names = [m.name for m in methods if m.kind == "peer" and m.name in results and m.name != check]
    mine = results[check]
    checks = []

    def add(ok, text):
        checks.append({"pass": bool(ok), "text": text})

    if not peer_names:
        add(False, "no peer ran")
        return checks
    if summary[check]["failed"]:
        add(False, f"{check} failed on {len(summary[check]['failed'])} photos: {', '.join(summary[check]['failed'])}")
    good = [p for p in photos if "error" not in mine.get(p, {"error": 1})]

    def peer_values(p, key):
        return [results[n][p][key] for n in peer_names if "error" not in results[n].get(p, {"error": 1})]

    best = min(peer_names, key=lambda n: summary[n]["recovery"]["median"])
    value = summary[check]["recovery"]["median"]
    add(value <= summary[best]["recovery"]["median"],
        f"recovery median {value:.2f} <= best peer's {summary[best]['recovery']['median']:.2f} ({best})")

    for key, label, slack in (("recovery", "recovery", 0.3), ("worst_damage", "worst damage", 0.5)):
        over = []
        for p in good:
            limit = 1.25 * min(peer_values(p, key)) + slack
            if mine[p][key] > limit:
                over.append((mine[p][key] - limit, p, mine[p][key], limit))
        text = f"{label} on every photo <= 1.25 x best peer's + {slack}: "
        if over:
            margin, p, v, limit = max(over)
            text += f"{len(over)} of {len(good)} over, most {p} {v:.2f} > {limit:.2f}"
        else:
            text += f"all {len(good)} within"
        add(not over, text)

    clip = summary[check]["added_clipping"]
    add(clip["median"] <= 2 and clip["worst"] <= 3,
        f"added clipping median {clip['median']:.2f} <= 2 and worst {clip['worst']:.2f} <= 3")

    specks = [(mine[p]["speck"], p) for p in good]
    worst_speck = max(specks) if specks else (math.nan, "-")
    n_over = sum(v > 0.5 for v, _ in specks)
    add(n_over == 0, f"speck <= 0.5 on every photo: worst {worst_speck[0]:.3f} ({worst_speck[1]}), {n_over} over")

    gentlest = min(peer_names, key=lambda n: summary[n]["cast_shift"]["median"])
    cast = summary[check]["cast_shift"]
    n_over = sum(mine[p]["cast_shift"] > 0.6 for p in good)
    add(cast["median"] <= summary[gentlest]["cast_shift"]["median"] and n_over == 0,
        f"cast shift median {cast['median']:.3f} <= gentlest peer's {summary[gentlest]['cast_shift']['median']:.3f}"
        f" ({gentlest}) and none above 0.6: worst {cast['worst']:.3f}, {n_over} above")

    worst_on = [p for p in good if peer_values(p, "recovery") and mine[p]["recovery"] >= max(peer_values(p, "recovery"))]
    add(not worst_on, f"never the worst by recovery: worst on {len(worst_on)} of {len(good)}"
        + (f" ({', '.join(worst_on[:6])}{', ...' if len(worst_on) > 6 else ''})" if worst_on else ""))
    return checks


# --- main -------------------------------------------------------------------


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="Method kinds: NAME=tool:ARGS runs 'tintora correct IN OUT ARGS'; "
                                            "NAME=py:MODULE:FUNC calls FUNC(HxWx3 uint8 RGB array) -> array.")
    parser.add_argument("--photos-dir", type=Path, default=HERE / ".photos",
                        help="the photographs (fetch_photos.sh writes them; default %(default)s)")
    parser.add_argument("--photos", default="*", help="globs on photo names (without .png), comma-separated, e.g. 'opencv-*'")
    parser.add_argument("--tool", help="the tintora tool (default: the newer of build-release/tools/tintora and "
                                       "build/tools/tintora, else tintora on PATH)")
    parser.add_argument("--method", action="append", default=[], metavar="NAME=KIND:ARGS",
                        help="add a method (a method named tintora replaces the default one); may be repeated")
    parser.add_argument("--peers", help="comma-separated peers to run (default all); 'none' for none")
    parser.add_argument("--no-tintora", action="store_true", help="leave out the default tintora method")
    parser.add_argument("--check", default="tintora", help="method checked against the peers (default tintora)")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1, help="parallel jobs (default %(default)s)")
    parser.add_argument("--cache", type=Path, default=HERE / ".cache", help="inputs and peer results (default %(default)s)")
    parser.add_argument("--no-cache", action="store_true", help="run the peers again, overwriting their cache")
    parser.add_argument("--json", type=Path, help="every per-photo number (default CACHE/results.json)")
    parser.add_argument("--per-photo", action="store_true", help="also print per-photo tables")
    parser.add_argument("--save", type=Path, metavar="DIR",
                        help="also write every input and result as DIR/PHOTO/METHOD.VARIANT.png (to look at)")
    args = parser.parse_args()

    patterns = args.photos.split(",")
    photo_paths = sorted(p for p in args.photos_dir.glob("*.png") if any(fnmatch.fnmatch(p.stem, g) for g in patterns))
    if not photo_paths:
        print(f"compare.py: no photos matching {args.photos!r} in {args.photos_dir} (run fetch_photos.sh)",
              file=sys.stderr)
        return 2
    tool = args.tool or default_tool()

    methods: list[Method] = []
    extra = [parse_method(text, tool) for text in args.method]
    if not args.no_tintora and not any(m.name == "tintora" for m in extra):
        methods.append(tool_method("tintora", "", tool))
    methods += extra
    all_peers = peers()
    if args.peers:
        wanted = [] if args.peers == "none" else args.peers.split(",")
        unknown = set(wanted) - {p.name for p in all_peers}
        if unknown:
            raise SystemExit(f"compare.py: unknown peers {sorted(unknown)}; peers: {[p.name for p in all_peers]}")
        all_peers = [p for p in all_peers if p.name in wanted]
    methods += all_peers
    names = [m.name for m in methods]
    if len(set(names)) != len(names):
        raise SystemExit(f"compare.py: method names repeat: {names}")

    print(f"tool: {tool or 'none'}")
    for m in methods:
        if m.kind == "py":
            resolve_py(m)
    for m in methods:
        state = f"SKIPPED: {m.note}" if m.note else m.definition
        print(f"  {m.name:16s} {m.kind:5s} {state}")
    runnable = [m for m in methods if not m.note]
    METHODS.update({m.name: m for m in runnable})

    args.cache.mkdir(parents=True, exist_ok=True)
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs),
                                                mp_context=multiprocessing.get_context("fork")) as pool:
        prepared = list(pool.map(make_inputs, [(p, args.cache / "inputs") for p in photo_paths]))
        photos = [name for name, _, _ in prepared]
        if args.save:
            for name, _, inputs in prepared:
                (args.save / name).mkdir(parents=True, exist_ok=True)
                for variant, path in inputs.items():
                    shutil.copyfile(path, args.save / name / f"input.{variant}.png")
        jobs = []
        work_root = Path(tempfile.mkdtemp(prefix="work-", dir=args.cache))
        # GIMP's photos first: each starts GIMP, the slowest of the jobs.
        for m in sorted(runnable, key=lambda m: m.batch is not gimp_batch):
            if m.cached and args.no_cache:
                shutil.rmtree(args.cache / "results" / m.key(), ignore_errors=True)
            for name, photo_hash, inputs in prepared:
                out_dir = (args.cache / "results" / m.key() / f"{name}-{photo_hash}") if m.cached \
                    else work_root / "out" / m.name / name
                jobs.append(Job(m.name, name, photo_hash, inputs, out_dir, work_root / "jobs" / m.name / name,
                                args.save))
        results: dict[str, dict] = {m.name: {} for m in runnable}
        for method_name, photo, measured in pool.map(run_job, jobs):
            results[method_name][photo] = measured
            if "error" in measured:
                print(f"  {method_name} failed on {photo}: {measured['error']}", file=sys.stderr)
        shutil.rmtree(work_root, ignore_errors=True)

    # A method that failed on every photo is reported as skipped.
    for m in runnable:
        if results[m.name] and all("error" in r for r in results[m.name].values()):
            m.note = "failed on every photo: " + next(iter(results[m.name].values()))["error"]
            del results[m.name]
    check = args.check if args.check in results else None
    summary = summarise(results, methods, photos, check)
    print_table(summary, methods, photos)
    if args.per_photo:
        print_per_photo(results, methods, photos)
    skipped = [m for m in methods if m.note]
    for m in skipped:
        print(f"skipped {m.name}: {m.note}")

    checks = []
    if check:
        checks = acceptance(check, results, summary, methods, photos)
        peers_ran = [m.name for m in methods if m.kind == "peer" and m.name in results and m.name != check]
        print(f"\nacceptance checks for {check} against {len(peers_ran)} peers:")
        for c in checks:
            print(f"  {'PASS' if c['pass'] else 'FAIL'}  {c['text']}")
    else:
        print(f"\nno acceptance checks: method {args.check!r} did not run")

    out = args.json or args.cache / "results.json"
    out.write_text(json.dumps({
        "photos": photos,
        "tool": tool,
        "damages": {k: list(v) if isinstance(v, tuple) else v for k, v in DAMAGES.items()},
        "methods": {m.name: {"kind": m.kind, "definition": m.definition, "skipped": m.note or None}
                    for m in methods},
        "results": results,
        "summary": summary,
        "check": check,
        "checks": checks,
    }, indent=1, default=lambda o: list(o) if isinstance(o, tuple) else str(o)))
    print(f"\nper-photo numbers: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
