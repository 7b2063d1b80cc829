"""Times quillbox-cli pdf, img2pdf, cat and openssl rc4 side by side; see pdf_bench.sh."""
import os
import shutil
import statistics
import subprocess
import sys
import time

cli, work = sys.argv[1], sys.argv[2]
counts = [int(n) for a in sys.argv[3:] for n in a.split()]

W, H, DPI = 1654, 2339, 200  # A4 at 200 dpi


def make_base_pages(n_bases=4):
    """A few distinct scans of typed pages: paper, lines of glyph-like marks, margins."""
    bases = []
    paper = bytes(240 if i >= 6 else 236 for i in range(256))
    glyph = [bytes([30 + v % 40] * 12) if v < 25 else bytes([240] * 12) for v in range(256)]
    for b in range(n_bases):
        rows, y = [], 0
        while y < H:
            if 250 < y < H - 250 and (y // 45 + b) % 2 == 0:
                line = b"".join(glyph[v] for v in os.urandom(W // 4)) + bytes([240] * (W % 4 * 3))
                for k in range(28):
                    rows.append(line if k % 7 else os.urandom(W * 3).translate(paper))
                y += 28
            else:
                rows.append(os.urandom(W * 3).translate(paper))
                y += 1
        ppm = os.path.join(work, f"base{b}.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H))
            f.writelines(rows[:H])
        del rows
        jpg = os.path.join(work, f"base{b}.jpg")
        with open(jpg, "wb") as out:
            subprocess.run(["cjpeg", "-quality", "60", ppm], stdout=out, check=True)
        data = bytearray(open(jpg, "rb").read())
        assert data[6:11] == b"JFIF\x00"
        data[13] = 1                                        # dots per inch
        data[14:18] = DPI.to_bytes(2, "big") * 2
        open(jpg, "wb").write(data)
        os.remove(ppm)
        bases.append(jpg)
    return bases


def run(cmd, stdout_path=None):
    """Wall seconds of one run; the output file is removed first, as for a new PDF."""
    for path in [stdout_path] + [cmd[i + 1] for i, a in enumerate(cmd) if a in ("-o",)]:
        if path and os.path.exists(path):
            os.remove(path)
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=out, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if stdout_path:
        out.close()
    if p.returncode != 0:
        raise SystemExit(f"failed: {' '.join(cmd[:3])} ...: {p.stderr.decode()}")
    return wall


def peak_mb(cmd):
    """Peak resident memory of one run, as /usr/bin/time reports it."""
    report = os.path.join(work, "time.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + cmd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return int(open(report).read().split()[-1]) / 1024


def best(cmd, repeat=5, stdout_path=None):
    return statistics.median(run(cmd, stdout_path) for _ in range(repeat))


bases = make_base_pages()
print(f"page size: {W} x {H} pixels at {DPI} dpi, JPEG sizes "
      + ", ".join(f"{os.path.getsize(b) // 1024} KB" for b in bases))
failed = False
for n in counts:
    pages = []
    for i in range(n):
        p = os.path.join(work, f"img{i:04d}.jpg")
        shutil.copyfile(bases[i % len(bases)], p)
        pages.append(p)
    total = sum(os.path.getsize(p) for p in pages)
    concatenated = os.path.join(work, "all.bin")
    out = os.path.join(work, "q.pdf")
    plain = [cli, "pdf", "-o", out, "--page-size", "A4"] + pages
    protected = [cli, "pdf", "-o", out, "--page-size", "A4", "--protect", "--owner", "owner",
                 "--user", "user", "--strength", "128"] + pages
    i2p_cmd = ["img2pdf", "-o", os.path.join(work, "i.pdf")] + pages
    q, q_rss = best(plain), peak_mb(plain)
    qp, qp_rss = best(protected), peak_mb(protected)
    i2p, i2p_rss = best(i2p_cmd, repeat=3), peak_mb(i2p_cmd)
    c = best(["cat"] + pages, stdout_path=concatenated)
    rc4 = best(["openssl", "enc", "-rc4", "-provider", "legacy", "-provider", "default",
                   "-K", "00112233445566778899aabbccddeeff", "-nosalt", "-in", concatenated,
                   "-out", os.path.join(work, "all.rc4")])
    print(f"\n{n} pages, {total / 1e6:.1f} MB of JPEG (median wall time of several runs)")
    print(f"  {'quillbox-cli pdf':28} {q * 1000:8.1f} ms   peak {q_rss:6.1f} MB")
    print(f"  {'quillbox-cli pdf, 128-bit':28} {qp * 1000:8.1f} ms   peak {qp_rss:6.1f} MB")
    print(f"  {'img2pdf':28} {i2p * 1000:8.1f} ms   peak {i2p_rss:6.1f} MB")
    print(f"  {'cat':28} {c * 1000:8.1f} ms")
    print(f"  {'openssl rc4':28} {rc4 * 1000:8.1f} ms")
    checks = [
        ("quillbox / img2pdf", q / i2p, 0.25),
        ("quillbox / cat", q / c, 3.0),
        ("128-bit / (plain + 1.2 x rc4)", qp / (q + 1.2 * rc4), 1.0),
        ("peak MB / 30 MB", max(q_rss, qp_rss) / 30, 1.0),
    ]
    for name, ratio, limit in checks:
        ok = ratio <= limit
        failed |= not ok
        print(f"  {name:32} {ratio:6.3f}  (target <= {limit})  {'ok' if ok else 'MISSED'}")
sys.exit(1 if failed else 0)
