#!/usr/bin/env bash
# Start-up with N pages in the working folder, against decoding the same JPEGs at quarter scale
# with djpeg (what building the thumbnails costs at the least), side by side in one run.
#   bench/startup.sh [N]      (default 200; build first with ./build.sh build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-200}
bin="$here/build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Realistic 200-dpi A4 pages: text-like stripes, a picture-like gradient and noise.
python3 - "$work" <<'PY'
import os, random, struct, sys
w, h = 1654, 2339
out = sys.argv[1]
random.seed(1)
for v in range(4):
    rows = bytearray()
    for y in range(h):
        row = bytearray(w * 3)
        band = (y // 40) % 3 == 0
        for x in range(0, w * 3, 3):
            n = random.randrange(24)
            if 300 < y < 900 and 200 < x // 3 < 1400:
                r, g, b = (x // 3 + v * 40) % 256, (y + v * 30) % 256, 128
            elif band and (x // 3) % 9 < 5:
                r = g = b = 20 + n
            else:
                r = g = b = 235 + n // 2
            row[x:x + 3] = bytes((r, g, b))
        rows += row
    with open(os.path.join(out, "p%d.ppm" % v), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(rows)
PY
for v in 0 1 2 3; do cjpeg -quality 70 -density 200 -outfile "$work/p$v.jpg" "$work/p$v.ppm" 2>/dev/null || cjpeg -quality 70 -outfile "$work/p$v.jpg" "$work/p$v.ppm"; done
mkdir "$work/pages"
for i in $(seq 1 "$n"); do cp "$work/p$((i % 4)).jpg" "$work/pages/$(printf 'img%04d.jpg' "$i")"; done
echo "pages: $n, $(du -sh "$work/pages" | cut -f1)"

start=$(date +%s.%N)
for f in "$work"/pages/img*.jpg; do djpeg -scale 1/4 -outfile /dev/null "$f"; done
djpeg_s=$(python3 -c "print(round($(date +%s.%N) - $start, 3))")

# Our own thumbnail cache, empty at the first start and filled by it for the second.
export XDG_CACHE_HOME="$work/cache"
# Only SANE's test backend: with every backend of the system the scanner list (network probes)
# can take seconds; it is made beside the start-up, but the process cannot end before it is done.
export SANE_CONFIG_DIR="$here/scripts/sane"
start=$(date +%s.%N)
out=$(QT_QPA_PLATFORM=offscreen "$bin/startup_bench" "$work/pages")
ours_s=$(python3 -c "print(round($(date +%s.%N) - $start, 3))")
start=$(date +%s.%N)
out2=$(QT_QPA_PLATFORM=offscreen "$bin/startup_bench" "$work/pages")
again_s=$(python3 -c "print(round($(date +%s.%N) - $start, 3))")

echo "djpeg -scale 1/4 over all pages: ${djpeg_s}s"
echo "quillbox first start-up (whole process, empty thumbnail cache): ${ours_s}s   [$out]"
echo "quillbox next start-up (thumbnails from the cache): ${again_s}s   [$out2]"
echo "ratio quillbox/djpeg: first $(python3 -c "print(round($ours_s / $djpeg_s, 2))")   (target <= 1.5), next $(python3 -c "print(round($again_s / $djpeg_s, 2))")"
