#!/usr/bin/env python3
"""Writes the reader fuzzer's seed files into fuzz-seeds/: one small file per BMP variant the
reader knows (core/info/V5 headers, 1/4/8/16/24/32 bits, RLE8/RLE4, bit fields, top-down) and
P4/P5/P6 files. Run from this folder; the output is committed."""
import os
import struct


def bmp(width, height, bpp, pixels, palette=(), compression=0, header=40, masks=()):
    entry = 3 if header == 12 else 4
    masks_after = len(masks) * 4 if header == 40 else 0
    off = 14 + header + masks_after + len(palette) * entry
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bpp, compression,
                           len(pixels), 3780, 3780, len(palette), 0)
        extra = b"".join(struct.pack("<I", m) for m in masks)
        info += extra if header != 40 else b""
        info += b"\0" * (header - len(info))
    body = info + (b"".join(struct.pack("<I", m) for m in masks) if header == 40 else b"")
    for r, g, b in palette:
        body += bytes([b, g, r]) + (b"" if entry == 3 else b"\0")
    data = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + body + pixels
    return data


grey4 = [(0, 0, 0), (85, 85, 85), (170, 170, 170), (255, 255, 255)]
seeds = {
    "rgb24.bmp": bmp(3, 2, 24, bytes(range(24))),
    "topdown24.bmp": bmp(3, -2, 24, bytes(range(24))),
    "pal8.bmp": bmp(3, 2, 8, bytes([0, 1, 2, 0, 3, 2, 1, 0]), grey4),
    "pal4.bmp": bmp(3, 2, 4, bytes([0x12, 0x30, 0, 0, 0x21, 0x00, 0, 0]), grey4),
    "mono1.bmp": bmp(9, 2, 1, bytes([0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0]), grey4[::3]),
    "rgb555.bmp": bmp(2, 1, 16, bytes([0x00, 0x7C, 0x1F, 0x00])),
    "rgb565.bmp": bmp(2, 1, 16, bytes([0xE0, 0x07, 0xFF, 0xFF]), compression=3,
                      masks=(0xF800, 0x07E0, 0x001F)),
    "rgbx32.bmp": bmp(2, 1, 32, bytes([1, 2, 3, 4, 5, 6, 7, 8])),
    "v5fields32.bmp": bmp(1, 1, 32, bytes([1, 2, 3, 4]), compression=3, header=124,
                          masks=(0xFF00, 0xFF0000, 0xFF000000, 0xFF)),
    "core8.bmp": bmp(2, 1, 8, bytes([1, 2, 0, 0]), [(9, 9, 9)] * 256, header=12),
    "rle8.bmp": bmp(4, 2, 8, bytes([2, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1]), grey4, compression=1),
    "rle8delta.bmp": bmp(8, 4, 8, bytes([0, 2, 3, 1, 2, 2, 0, 1]), grey4, compression=1),
    "rle4.bmp": bmp(3, 1, 4, bytes([3, 0x10, 0, 1]), grey4[:2], compression=2),
    "p4.pbm": b"P4\n10 2\n\x80\x40\x01\xc0",
    "p5.pgm": b"P5\n# grey\n3 1\n255\n\x00\x80\xff",
    "p5max15.pgm": b"P5 2 1 15\n\x0f\x07",
    "p5wide.pgm": b"P5 1 1 65535\n\x80\x00",
    "p6.ppm": b"P6\n2 1\n255\n\xff\x00\x10\x01\x02\x03",
}
os.makedirs("fuzz-seeds", exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join("fuzz-seeds", name), "wb") as f:
        f.write(data)
