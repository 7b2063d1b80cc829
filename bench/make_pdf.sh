#!/bin/sh
# Make PDF through the main window (offscreen) against `quillbox-cli pdf` on the same pages
# (200 by default) of 200 dpi (Letter, colour), side by side, with the peak memory of each. Passes
# when the window takes at most 1.2 times as long (1.5 at 1000 pages and more), stays under
# 300 MB, and repainted its status line during the run (a text per page).
# Usage: bench/make_pdf.sh [pages] [build-bin-folder]
set -eu
pages=${1:-200}
bin=${2:-$(dirname "$0")/../build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page is drawn with Pillow, installed here rather than in the project's package list.
if ! /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    echo "installing: python3-pil"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-pil >/dev/null
fi

# One 1700 x 2200 page at 200 dpi (a noisy picture, so the JPEG has a realistic size), copied.
/usr/bin/python3 - "$work/page.jpg" <<'PY'
import sys, random
from PIL import Image, ImageDraw
random.seed(7)
im = Image.new("RGB", (1700, 2200), "white")
d = ImageDraw.Draw(im)
for y in range(100, 2100, 28):
    x = 100
    while x < 1600:
        w = random.randint(20, 120)
        d.rectangle([x, y, x + w, y + 14], fill=(random.randint(0, 90),) * 3)
        x += w + 12
im.save(sys.argv[1], "JPEG", quality=70, dpi=(200, 200))
PY
# Each page with its black-and-white twin, as scanning leaves them (the window would otherwise
# make the missing twins at start-up).
"$bin/quillbox-cli" convert "$work/page.jpg" "$work/page.tif"
mkdir "$work/home"
i=1
while [ "$i" -le "$pages" ]; do
    cp "$work/page.jpg" "$work/home/$(printf 'img%04d.jpg' "$i")"
    cp "$work/page.tif" "$work/home/$(printf 'img%04d.tif' "$i")"
    i=$((i + 1))
done

now() { /usr/bin/python3 -c 'import time; print(time.monotonic())'; }

# The command-line tool on the same files, titles as the gallery gives them.
titles=""
i=1
while [ "$i" -le "$pages" ]; do titles="$titles --title Page$i"; i=$((i + 1)); done
# Wall time and peak resident memory of the command-line tool.
set -- $(/usr/bin/python3 - "$bin/quillbox-cli" pdf -o "$work/cli.pdf" $titles "$work"/home/img*.jpg <<'PY'
import resource, subprocess, sys, time
t = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(f"{time.monotonic() - t:.3f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024:.0f}")
PY
)
cli=$1 cli_peak=$2

set -- $("$bin/make_pdf_bench_driver" "$work/home" "$work/window.pdf")
window=$1 paints=$2 texts=$3 window_peak=$4

qpdf --check "$work/window.pdf" > /dev/null
qpdf --check "$work/cli.pdf" > /dev/null
echo "pages:                  $pages"
echo "quillbox-cli pdf:       ${cli} s, peak ${cli_peak} MB"
echo "Make PDF (window):      ${window} s  ($paints status paints, $texts texts), peak ${window_peak} MB (whole run, start-up included)"
/usr/bin/python3 - "$window" "$cli" "$texts" "$pages" "$window_peak" <<'PY'
import sys
window, cli, texts, pages = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
peak = float(sys.argv[5])
ratio = window / cli if cli > 0 else float("inf")
print(f"ratio window / cli:     {ratio:.2f} (limit 1.20; 1.50 at 1000 pages)")
print(f"window peak memory:     {peak:.0f} MB (limit 300 MB)")
ok = ratio <= (1.5 if pages >= 1000 else 1.2) and texts >= pages and peak <= 300
print("PASS" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY
