"""Sizes and times of JBIG2 against Group 4 on page twins; run through jbig2_bench.sh."""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from encode_bench import make_page  # noqa: E402  the encoding benchmark's pages


def make_text_page(path, seed):
    """A 200 dpi A4 page of text only: the mixed page without its photo and grey box."""
    make_page(path, seed, text_only=True)


def wall(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def wall_and_cores(cmd):
    """Wall seconds of one command and the cores it kept busy on average (CPU time / wall)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    seconds = wall(cmd)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, cpu / seconds


def peak_mb(cmd):
    """Peak resident memory of one command, in a process of its own so that no other run counts."""
    probe = ("import resource, subprocess, sys\n"
             "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024)")
    out = subprocess.run([sys.executable, "-c", probe] + cmd, check=True, capture_output=True,
                         text=True)
    return float(out.stdout)


def link_pages(jpegs, folder, count):
    """`count` pages cycling through `jpegs`, hard-linked with their twins (no copies on disk)."""
    os.mkdir(folder)
    listed = []
    for i in range(count):
        src = jpegs[i % len(jpegs)]
        dst = os.path.join(folder, f"p{i:04d}.jpg")
        os.link(src, dst)
        os.link(src[:-4] + ".tif", dst[:-4] + ".tif")
        listed.append(dst)
    return listed


def main():
    cli, timer, count, pdf_pages = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    memory_pages = [int(n) for n in sys.argv[5].split(",")]
    with tempfile.TemporaryDirectory(prefix="qbxjbig2-") as d:
        kinds = {"dithered": make_page, "text": make_text_page}
        twins = {k: [] for k in kinds}
        jpegs = []
        for kind, make in kinds.items():
            for i in range(count):
                src = os.path.join(d, f"{kind}{i}.ppm")
                make(src, i)
                jpg = os.path.join(d, f"{kind}{i}.jpg")
                subprocess.run([cli, "encode", src, jpg], check=True, stdout=subprocess.DEVNULL)
                twins[kind].append(jpg[:-4] + ".tif")
                jpegs.append(jpg)
        print(f"{count} pages of each kind, 1654 x 2339 (A4 at 200 dpi)")
        total_ms = 0.0
        total_read_ms = 0.0
        for kind, files in twins.items():
            out = subprocess.run([timer] + files, check=True, capture_output=True, text=True)
            rows = [list(map(float, line.split())) for line in out.stdout.splitlines()]
            g4 = sum(r[0] for r in rows)
            smallest = sum(min(r[0], r[1]) for r in rows)
            ms = max(r[2] for r in rows)
            total_ms += sum(r[2] for r in rows)
            limit = 0.30 if kind == "dithered" else 0.80
            read_ms = sum(r[3] for r in rows) / len(rows)
            total_read_ms += sum(r[3] for r in rows)
            print(f"  {kind:9s} G4 {g4 / len(rows) / 1024:8.1f} KB/page  written "
                  f"{smallest / len(rows) / 1024:8.1f} KB/page  ratio {smallest / g4:.3f} "
                  f"(target {limit})  slowest encode {ms:.1f} ms (target 40), "
                  f"reading the twin {read_ms:.1f} ms/page")
        per_page_ms = total_ms / (2 * count)
        per_page_read_ms = total_read_ms / (2 * count)

        # A long document: the pages above over and over.
        listed = link_pages(jpegs, os.path.join(d, "pdf"), pdf_pages)
        out = os.path.join(d, "out.pdf")
        g4_wall = min(wall([cli, "pdf", "-o", out, "--mono"] + listed) for _ in range(2))
        g4_size = os.path.getsize(out)
        jb_wall, jb_cores = min(
            wall_and_cores([cli, "pdf", "-o", out, "--mono", "--jbig2"] + listed)
            for _ in range(2))
        jb_size = os.path.getsize(out)
        budget = 0.6 * per_page_ms * pdf_pages / 1000 + g4_wall
        print(f"  {pdf_pages}-page PDF: Group 4 {g4_wall:.2f} s {g4_size / 1e6:.1f} MB, "
              f"JBIG2 {jb_wall:.2f} s {jb_size / 1e6:.1f} MB; budget 0.6 x {per_page_ms:.1f} ms "
              f"x {pdf_pages} + Group 4 = {budget:.2f} s ({os.cpu_count()} cores): "
              f"{'within' if jb_wall <= budget else 'OVER'} "
              f"(JBIG2 - Group 4 = {jb_wall - g4_wall:.2f} s for "
              f"{per_page_ms * pdf_pages / 1000:.2f} s of one-core coding, "
              f"{jb_cores:.2f} cores busy; load {os.getloadavg()[0]:.2f})")
        # The same budget counting each page's whole one-core job in the export, reading its
        # twin and coding it, which is the work the run spreads over the cores.
        job_ms = per_page_ms + per_page_read_ms
        job_budget = 0.6 * job_ms * pdf_pages / 1000 + g4_wall
        print(f"  {pdf_pages}-page PDF against each page's read and code: budget 0.6 x "
              f"{job_ms:.1f} ms x {pdf_pages} + Group 4 = {job_budget:.2f} s: "
              f"{'within' if jb_wall <= job_budget else 'OVER'}")

        # Memory follows the pages being worked on, not the page count.
        peaks = []
        for n in memory_pages:
            pages = link_pages(jpegs, os.path.join(d, f"mem{n}"), n)
            peaks.append(peak_mb([cli, "pdf", "-o", out, "--mono", "--jbig2"] + pages))
        print("  peak memory of --mono --jbig2: " +
              ", ".join(f"{n} pages {mb:.1f} MB" for n, mb in zip(memory_pages, peaks)) +
              f" (growth {peaks[-1] - peaks[0]:+.1f} MB)")


if __name__ == "__main__":
    main()
