#!/usr/bin/env bash
# What a start costs: `quillbox-cli --help` beside an empty C program, a program loading only
# Qt Core and one loading Qt Core and Qt Gui (median wall time and peak resident memory of 20
# whole processes each, and the shared libraries each loads); then `quillbox-cli pdf` of 200
# colour pages beside `cat` of the same files into one file followed by `sync` of that file,
# the write-and-flush floor (median of 10). The window's start is bench/startup.sh.
#   bench/lean_start.sh [PAGES]      (default 200; build first with ./build.sh build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${QBX_BENCH_BIN:-$here/build/bin}
n=${1:-200}
for p in proc_bench lean_empty lean_qt_core lean_qt_gui quillbox-cli; do
    [ -x "$bin/$p" ] || { echo "build first: ./build.sh build ($p missing)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

libs() { LD_TRACE_LOADED_OBJECTS=1 "$@" | grep -c '=>' || true; }
row() {
    local name=$1
    shift
    printf '  %-34s %s   shared libraries %s\n' "$name" "$("$bin/proc_bench" 20 "$@")" "$(libs "$@")"
}
echo "start of a process (median of 20 runs)"
row "empty C program" "$bin/lean_empty"
row "Qt Core" "$bin/lean_qt_core"
row "Qt Core + Qt Gui" "$bin/lean_qt_gui"
row "quillbox-cli --help" "$bin/quillbox-cli" --help
# The dynamic loader's own share of the CLI's start (relocations and symbol look-ups).
LD_DEBUG=statistics "$bin/quillbox-cli" --help 2>&1 >/dev/null |
    sed -n 's/^ *[0-9]*: *total startup time in dynamic loader: */  quillbox-cli --help, time in the dynamic loader: /p' | head -1

python3 - "$work" "$n" <<'PY'
import os, random, subprocess, sys
work, n = sys.argv[1], int(sys.argv[2])
w, h = 1654, 2339  # A4 at 200 dpi
random.seed(1)
for v in range(4):
    noise = bytes(random.randrange(256) for _ in range(w * 3 + 997))
    rows = bytearray()
    for y in range(h):
        if 300 < y < 900:
            row = bytes(((x // 3 + v * 40 + y) % 256) if x % 3 == 0 else (y + v * 30) % 256
                        for x in range(w * 3))
        elif (y // 40) % 3 == 0:
            row = bytes(30 + b % 24 if (i // 3) % 9 < 5 else 235 + b % 12
                        for i, b in enumerate(noise[y % 997:y % 997 + w * 3]))
        else:
            row = bytes(235 + b % 12 for b in noise[y % 997:y % 997 + w * 3])
        rows += row
    ppm = os.path.join(work, f"p{v}.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + rows)
    jpg = os.path.join(work, f"p{v}.jpg")
    subprocess.run(["cjpeg", "-quality", "70", "-outfile", jpg, ppm], check=True)
    os.remove(ppm)
    data = bytearray(open(jpg, "rb").read())
    assert data[6:11] == b"JFIF\x00"
    data[13] = 1  # dots per inch
    data[14:18] = (200).to_bytes(2, "big") * 2
    open(jpg, "wb").write(data)
os.mkdir(os.path.join(work, "pages"))
for i in range(n):
    os.link(os.path.join(work, f"p{i % 4}.jpg"), os.path.join(work, "pages", f"img{i:04d}.jpg"))
PY
pages=("$work"/pages/img*.jpg)
echo
echo "$n colour pages, $(du -shlL "$work/pages" | cut -f1) of JPEG (median of 10 runs)"
pdf=$("$bin/proc_bench" 10 "$bin/quillbox-cli" pdf -o "$work/out.pdf" --page-size A4 "${pages[@]}")
floor=$("$bin/proc_bench" 10 sh -c 'cat "$@" > "$0" && sync "$0"' "$work/all.bin" "${pages[@]}")
printf '  %-34s %s\n' "quillbox-cli pdf" "$pdf" "cat + sync" "$floor"
qpdf --check "$work/out.pdf" >/dev/null
python3 - "$pdf" "$floor" <<'PY'
import sys
ms = [float(a.split()[0].split("=")[1]) for a in sys.argv[1:]]
print(f"  quillbox-cli pdf / (cat + sync):   {ms[0] / ms[1]:.2f}   (target <= 1.3)")
PY
