"""Times page encoding side by side; run through encode_bench.sh."""
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

MAGICK = "/usr/bin/convert-im6.q16"  # Debian's ImageMagick 6, whatever else is on PATH


def make_page(path, seed, text_only=False):
    """A 200 dpi A4 scan: paper with noise, lines of text, a photo, a grey box; or, with
    `text_only`, lines of text down the whole page."""
    rng = np.random.default_rng(seed)
    h, w = 2339, 1654
    page = np.full((h, w, 3), 238, np.int16)
    # Text: lines of word-like dark blocks with ragged glyph gaps.
    for top in range(150, 2200 if text_only else 1300, 36):
        x = 150
        while x < w - 200:
            word = int(rng.integers(20, 120))
            glyphs = rng.random((22, word)) < 0.45
            page[top:top + 22, x:x + word][glyphs] = 30
            x += word + int(rng.integers(12, 20))
    if text_only:
        page += rng.normal(0, 6, page.shape).astype(np.int16)
        Image.fromarray(np.clip(page, 0, 255).astype(np.uint8), "RGB").save(path)
        return
    # Photo: smooth colour gradients with texture.
    yy, xx = np.mgrid[0:700, 0:1100]
    photo = np.stack([
        128 + 100 * np.sin(xx / 90.0 + seed),
        128 + 90 * np.cos(yy / 70.0),
        128 + 80 * np.sin((xx + yy) / 150.0),
    ], axis=-1)
    photo += rng.normal(0, 12, photo.shape)
    page[1400:2100, 280:1380] = photo
    # A pale grey box, the case the dither enhancement exists for.
    page[2150:2280, 150:1500] = 200
    page += rng.normal(0, 6, page.shape).astype(np.int16)  # scanner noise
    Image.fromarray(np.clip(page, 0, 255).astype(np.uint8), "RGB").save(path)


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(cmd):
    """(wall, cpu) seconds of one command."""
    cpu, start = children_cpu(), time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def pillow_mono(src, dst):
    """(wall, cpu) seconds of Pillow's grey Floyd-Steinberg and Group 4 encode, in this process."""
    cpu, start = time.process_time(), time.perf_counter()
    Image.open(src).convert("1").save(dst, compression="group4")
    return time.perf_counter() - start, time.process_time() - cpu


def both(a, b):
    return a[0] + b[0], a[1] + b[1]


def main():
    cli, count, thumbs = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="qbxbench-") as d:
        pages = []
        for i in range(count):
            p = os.path.join(d, f"page{i}.ppm")
            make_page(p, i)
            pages.append(p)
        print(f"{count} pages of 1654 x 2339 (A4 at 200 dpi), best of 3 runs per page")
        print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores\n")
        print(f"  {'ms per page':34s} {'wall':>8s} {'cpu':>8s}")

        def out(name, i, ext):
            return os.path.join(d, f"{name}{i}.{ext}")

        tools = {
            "quillbox-cli encode": lambda i, p: run([cli, "encode", "--quality", "70", p, out("q", i, "jpg")]),
            "quillbox-cli encode --enhance": lambda i, p: run(
                [cli, "encode", "--quality", "70", "--enhance", p, out("e", i, "jpg")]),
            "ImageMagick (jpg + FS G4 tif)": lambda i, p: both(
                run([MAGICK, p, "-quality", "70", out("m", i, "jpg")]),
                run([MAGICK, p, "-dither", "FloydSteinberg", "-monochrome", "-compress", "Group4",
                     out("m", i, "tif")])),
            "floor: cjpeg + Pillow FS G4": lambda i, p: both(
                run(["cjpeg", "-quality", "70", "-outfile", out("c", i, "jpg"), p]),
                pillow_mono(p, out("c", i, "tif"))),
        }
        # Rounds over all tools in turn, so a burst of load elsewhere hits every tool alike.
        best = {name: [None] * count for name in tools}
        for _ in range(3):
            for name, fn in tools.items():
                for i, p in enumerate(pages):
                    t = fn(i, p)
                    old = best[name][i]
                    best[name][i] = t if old is None else (min(old[0], t[0]), min(old[1], t[1]))
        results = {}
        for name in tools:
            wall = 1000 * sum(t[0] for t in best[name]) / count
            cpu = 1000 * sum(t[1] for t in best[name]) / count
            results[name] = (wall, cpu)
            print(f"  {name:34s} {wall:8.1f} {cpu:8.1f}")

        ours = results["quillbox-cli encode"]
        print(f"\n  {'ratio to quillbox-cli encode':34s} {'wall':>8s} {'cpu':>8s}")
        for name in list(tools)[1:]:
            r = results[name]
            print(f"  {name:34s} {r[0] / ours[0]:7.2f}x {r[1] / ours[1]:7.2f}x")
        sizes = {k: sum(os.path.getsize(out(k, i, e)) for i in range(count)) / count / 1024
                 for k in "qmc" for e in ("jpg",)}
        tif = {k: sum(os.path.getsize(out(k, i, "tif")) for i in range(count)) / count / 1024
               for k in "qmc"}
        print("\n  average file sizes (KiB): colour / twin")
        for k, label in (("q", "quillbox"), ("m", "ImageMagick"), ("c", "cjpeg + Pillow")):
            print(f"  {label:34s} {sizes[k]:7.0f} / {tif[k]:5.0f}")

        print("\n  gallery thumbnail of a page JPEG, ms per page (best of 5)")
        subprocess.run([thumbs] + [out("q", i, "jpg") for i in range(count)], check=True)


if __name__ == "__main__":
    main()
