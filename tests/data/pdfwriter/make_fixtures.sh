#!/usr/bin/env bash
# Makes the small page images the writer tests embed. Run once; the results are committed so
# the tests always see the same bytes. Needs python3, cjpeg (libjpeg-turbo-progs), tiffcp.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
W, H = 170, 220  # 8.5 x 11 inches at 20 dpi
# A colour page: a frame, stripes and a dark block, so a rendering shows where it landed.
rgb = bytearray()
for y in range(H):
    for x in range(W):
        if x < 4 or y < 4 or x >= W - 4 or y >= H - 4:
            rgb += bytes((200, 30, 30))
        elif 40 <= x < 130 and 60 <= y < 100:
            rgb += bytes((20, 20, 120))
        else:
            v = 255 - (y // 10 % 2) * 40
            rgb += bytes((v, v, 240))
open(f"{tmp}/page.ppm", "wb").write(b"P6\n%d %d\n255\n" % (W, H) + rgb)
# A landscape page 220 x 170.
rgb2 = bytearray()
for y in range(W):
    for x in range(H):
        rgb2 += bytes((30, 160, 30)) if (x // 20 + y // 20) % 2 else bytes((250, 250, 250))
open(f"{tmp}/wide.ppm", "wb").write(b"P6\n%d %d\n255\n" % (H, W) + rgb2)

# One-bit page, uncompressed TIFF (tiffcp compresses it): a black frame and a black block.
row_bytes = (W + 7) // 8
bits = bytearray()
for y in range(H):
    row = bytearray(row_bytes)
    for x in range(W):
        black = x < 6 or y < 6 or x >= W - 6 or y >= H - 6 or (40 <= x < 130 and 150 <= y < 190)
        if not black:  # photometric 0: 1 is black; we set white bits to 0
            continue
        row[x // 8] |= 0x80 >> (x % 8)
    bits += row
entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 0),
           (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, H), (279, 4, 1, len(bits)),
           (282, 5, 1, 0), (283, 5, 1, 0), (296, 3, 1, 2)]
ifd_off = 8
n = len(entries)
data_off = ifd_off + 2 + 12 * n + 4
rat_off = data_off
strip_off = rat_off + 16
out = bytearray(b"II*\x00" + struct.pack("<I", ifd_off))
out += struct.pack("<H", n)
for tag, typ, cnt, val in entries:
    if tag == 273: val = strip_off
    if tag == 282: val = rat_off
    if tag == 283: val = rat_off + 8
    if typ == 3:
        out += struct.pack("<HHIHH", tag, typ, cnt, val, 0)
    else:
        out += struct.pack("<HHII", tag, typ, cnt, val)
out += struct.pack("<I", 0)
out += struct.pack("<IIII", 20, 1, 20, 1)
out += bits
open(f"{tmp}/mono.tif", "wb").write(out)
PY

cjpeg -quality 85 "$tmp/page.ppm" > page.jpg
cjpeg -quality 85 "$tmp/wide.ppm" > wide.jpg
cjpeg -quality 85 -grayscale "$tmp/page.ppm" > gray.jpg
# JFIF density 20 x 20 dots per inch (cjpeg writes 1:1 aspect): unit byte at offset 13.
python3 - <<'PY'
import struct
for name, xd, yd in (("page.jpg", 20, 20), ("wide.jpg", 20, 20), ("gray.jpg", 20, 20)):
    b = bytearray(open(name, "rb").read())
    assert b[6:11] == b"JFIF\x00"
    b[13] = 1
    b[14:18] = struct.pack(">HH", xd, yd)
    open(name, "wb").write(b)
PY
tiffcp -c g4 "$tmp/mono.tif" mono1.tif              # one strip
tiffcp -c g4 -r 110 "$tmp/mono.tif" mono2.tif       # two strips of 110 rows
tiffcp -c g4 -r 110 -B "$tmp/mono.tif" mono2be.tif  # the same, big-endian
tiffcp -c g4 -f lsb2msb "$tmp/mono.tif" mono1fill2.tif
echo done
