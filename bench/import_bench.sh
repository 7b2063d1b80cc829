#!/usr/bin/env bash
# quillbox-cli import (pages drawn at 200 dpi, JPEG quality 80, each with its dithered Group 4
# twin, titles stored) against pdftoppm drawing the same pages into JPEGs (no twins), side by
# side on the same files: a 30-page text PDF and a 30-page scanned PDF. Then one import of a
# long text PDF (default 500 pages) to show that peak memory does not grow with the page count.
# Target: import wall time at most 1.0 x pdftoppm.
#   bench/import_bench.sh [LONG_PAGES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli="$here/build/bin/quillbox-cli"
long=${1:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A text PDF of N Letter pages: 50 lines of Helvetica each, every page different.
text_pdf() {
    python3 - "$1" "$2" <<'PY'
import sys
out, n = sys.argv[1], int(sys.argv[2])
objs = {1: b"<</Type/Catalog/Pages 2 0 R>>", 3: b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}
kids = []
for p in range(n):
    lines = "".join(f"({'Page %d line %d: the quick brown fox jumps over the lazy dog 0123456789' % (p + 1, l + 1)}) Tj T* " for l in range(50))
    content = f"BT /F1 10 Tf 12 TL 54 740 Td {lines} ET".encode()
    c, pg = 4 + 2 * p, 5 + 2 * p
    objs[c] = b"<</Length %d>>stream\n" % len(content) + content + b"\nendstream"
    objs[pg] = b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents %d 0 R>>" % c
    kids.append(b"%d 0 R" % pg)
objs[2] = b"<</Type/Pages/Kids[" + b" ".join(kids) + b"]/Count %d>>" % n
data, offsets = bytearray(b"%PDF-1.4\n"), {}
for num in sorted(objs):
    offsets[num] = len(data)
    data += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
xref = len(data)
size = max(objs) + 1
data += b"xref\n0 %d\n0000000000 65535 f \n" % size
for num in range(1, size):
    data += b"%010d 00000 n \n" % offsets[num]
data += b"trailer<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(out, "wb").write(data)
PY
}

# Wall seconds and peak resident megabytes of a command.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r secs kb <"$work/time"
    echo "$secs $((kb / 1024))"
}

text_pdf "$work/text.pdf" 30
# Scanned pages: the text pages drawn at 200 dpi, made into a PDF of pictures.
mkdir "$work/scan"
pdftoppm -r 200 -jpeg -jpegopt quality=85 "$work/text.pdf" "$work/scan/p"
"$cli" pdf -o "$work/scanned.pdf" "$work"/scan/p-*.jpg >/dev/null

printf "%-22s %10s %10s %8s %12s %12s\n" file "import s" "pdftoppm s" ratio "import MB" "pdftoppm MB"
for f in text scanned; do
    rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
    read -r ts tm < <(measure pdftoppm -r 200 -jpeg -jpegopt quality=80 "$work/$f.pdf" "$work/b/p")
    read -r qs qm < <(measure "$cli" import "$work/$f.pdf" "$work/a")
    test -f "$work/a/img0030.tif" || { echo "import of $f.pdf incomplete" >&2; exit 1; }
    printf "%-22s %10s %10s %8s %12s %12s\n" "$f.pdf (30 pages)" "$qs" "$ts" \
        "$(python3 -c "print(f'{$qs / max($ts, 0.01):.2f}')")" "$qm" "$tm"
done

text_pdf "$work/long.pdf" "$long"
rm -rf "$work/a" && mkdir "$work/a"
read -r ls lm < <(measure "$cli" import "$work/long.pdf" "$work/a")
printf "%-22s %10s %10s %8s %12s\n" "long.pdf ($long pages)" "$ls" - - "$lm"
