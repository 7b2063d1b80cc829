#!/usr/bin/env python3
"""The AppStream screenshot is the picture kept in desktop/screenshots, at the size the metainfo states.

   metainfo_screenshot.py METAINFO_XML SCREENSHOT_FOLDER
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

metainfo, folder = sys.argv[1], sys.argv[2]
images = ET.parse(metainfo).getroot().findall("./screenshots/screenshot/image")
if not images:
    sys.exit("FAIL: the metainfo names no screenshot")
for image in images:
    name = os.path.basename(image.text.strip())
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        sys.exit(f"FAIL: {name} is not in {folder} (run scripts/screenshots/take.sh)")
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        sys.exit(f"FAIL: {path} is not a PNG")
    width, height = struct.unpack(">II", head[16:24])
    stated = (int(image.get("width")), int(image.get("height")))
    if (width, height) != stated:
        sys.exit(f"FAIL: {name} is {width}x{height}, the metainfo says {stated[0]}x{stated[1]}")
print("screenshot matches the metainfo")
