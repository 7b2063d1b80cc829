#!/bin/sh
# Makes the page-store fixtures in this folder (needs python3 and cjpeg from libjpeg-turbo-progs).
#  page-64x48-150dpi.jpg: 64 x 48 colour page, four flat quadrants (red, green, blue, white) so a
#                         rotation shows, JFIF density 150 dpi.
#  not-a-jpeg.jpg:        text under a JPEG name.
set -e
cd "$(dirname "$0")"
python3 - <<'PY'
w, h = 64, 48
rows = []
for y in range(h):
    for x in range(w):
        top, left = y < h // 2, x < w // 2
        rows.append((255, 0, 0) if top and left else (0, 160, 0) if top else
                    (0, 0, 255) if left else (255, 255, 255))
with open("quadrants.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(c for p in rows for c in p))
PY
cjpeg -quality 95 -sample 1x1 quadrants.ppm > page.tmp
# Set the JFIF density to 150 x 150 dots per inch (APP0: units at offset 13, X at 14, Y at 16).
python3 - <<'PY'
d = bytearray(open("page.tmp", "rb").read())
assert d[6:11] == b"JFIF\0"
d[13] = 1
d[14:16] = (150).to_bytes(2, "big")
d[16:18] = (150).to_bytes(2, "big")
open("page-64x48-150dpi.jpg", "wb").write(d)
PY
rm -f quadrants.ppm page.tmp
printf 'This file is not a JPEG picture.\n' > not-a-jpeg.jpg
