#!/usr/bin/env bash
# Start-up with N pages in the working folder, against decoding the same JPEGs at quarter scale
# with djpeg (what building the thumbnails costs on one core), side by side in one run: the
# first start (empty thumbnail cache), the next one (cache filled), and the peak resident memory
# of each; then the same folder without the pages' black-and-white twins, whose gallery must
# come as fast (the twins follow in the background). Run it with 200 and with 1000 pages to see how memory grows with the page count.
#   bench/startup.sh [N]      (default 200; build first with ./build.sh build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-200}
bin=${QBX_BENCH_BIN:-$here/build/bin}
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
# Each page with its black-and-white twin, as scanning leaves them (a missing twin is made again
# at start-up, which is not what this measures).
for v in 0 1 2 3; do "$bin/quillbox-cli" convert "$work/p$v.jpg" "$work/p$v.tif"; done
mkdir "$work/pages"
for i in $(seq 1 "$n"); do
    name=$(printf 'img%04d' "$i")
    cp "$work/p$((i % 4)).jpg" "$work/pages/$name.jpg"
    cp "$work/p$((i % 4)).tif" "$work/pages/$name.tif"
done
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

# The same folder without the twins (copied from elsewhere, or a run killed early): the gallery
# must come as fast, the twins being made in the background afterwards. Twice, as above: with
# the thumbnail cache the first start filled, then with an empty one.
rm -f "$work"/pages/img*.tif
start=$(date +%s.%N)
out3=$(QT_QPA_PLATFORM=offscreen "$bin/startup_bench" "$work/pages")
bare_s=$(python3 -c "print(round($(date +%s.%N) - $start, 3))")
rm -f "$work"/pages/img*.tif
rm -rf "$work/cache"
out4=$(QT_QPA_PLATFORM=offscreen "$bin/startup_bench" "$work/pages")

field() { echo "$1" | sed -n "s/.*$2=\([0-9.]*\).*/\1/p"; }
echo "djpeg -scale 1/4 over all pages (one core): ${djpeg_s}s"
echo "quillbox first start (whole process, empty thumbnail cache): ${ours_s}s   [$out]"
echo "quillbox next start (thumbnails from the cache): ${again_s}s   [$out2]"
/usr/bin/python3 - "$ours_s" "$djpeg_s" "$(field "$out2" startup_ms)" "$(field "$out" peak_mb)" \
    "$(field "$out2" peak_mb)" "$n" <<'PY'
import sys
first, djpeg, cached_ms, peak1, peak2, n = (float(v) for v in sys.argv[1:])
print(f"first start / djpeg:          {first / djpeg:.2f}   (target <= 0.60)")
print(f"cached start, gallery done:   {cached_ms / 1000:.2f}s (target <= 1.0 s at 1000 pages)")
print(f"peak memory first / next:     {peak1:.0f} MB / {peak2:.0f} MB  "
      f"({max(peak1, peak2) * 1024 / n:.0f} KB a page; target <= 250 MB at 1000 pages)")
PY
echo "without twins, cached start (whole process, background twins included): ${bare_s}s   [$out3]"
echo "without twins, first start: [$out4]"
/usr/bin/python3 - "$(field "$out" startup_ms)" "$(field "$out4" startup_ms)" \
    "$(field "$out2" startup_ms)" "$(field "$out3" startup_ms)" "$(field "$out3" twins_done_ms)" \
    "$(field "$out3" twins_made)" "$(field "$out3" peak_mb)" <<'PY'
import sys
first, first_bare, cached, cached_bare, twins_done, made, peak = (float(v) for v in sys.argv[1:])
print(f"gallery complete, empty thumbnail cache:  with twins {first / 1000:.2f}s   "
      f"without {first_bare / 1000:.2f}s   ratio {first_bare / first:.2f} (target <= 1.20)")
print(f"gallery complete, thumbnails from cache:  with twins {cached / 1000:.2f}s   "
      f"without {cached_bare / 1000:.2f}s   ratio {cached_bare / cached:.2f} (target <= 1.20)")
print(f"the {made:.0f} missing twins made in the background by {twins_done / 1000:.2f}s "
      f"after the start (peak memory {peak:.0f} MB)")
PY
