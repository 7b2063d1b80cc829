#!/bin/sh
# Seeds for the import fuzzer: small PDFs made by quillbox-cli pdf, open and protected, pages of
# one picture (sound and damaged, see below), and a page of text in a font that is not embedded.
# Usage: make_fuzz_seeds.sh BUILD_BIN_DIR OUT_DIR
set -e
bin=$1 out=$2
mkdir -p "$out"
data=$(cd "$(dirname "$0")/.." && pwd)
"$bin/quillbox-cli" pdf -o "$out/plain.pdf" --title One "$data/pages/page-64x48-150dpi.jpg"
"$bin/quillbox-cli" pdf -o "$out/protected.pdf" --protect --owner owner --user user --strength 128 \
    "$data/pages/page-64x48-150dpi.jpg"
cp "$data/pdfwriter/"*.pdf "$out/"
content='BT /F1 30 Tf 12 60 Td (Quillbox) Tj ET'
printf '%s\n' '%PDF-1.4' '1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj' \
    '2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj' \
    '3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 171 90]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj' \
    "4 0 obj<</Length ${#content}>>stream" "$content" 'endstream endobj' \
    '5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj' \
    'trailer<</Root 1 0 R>>' '%%EOF' >"$out/text.pdf"
# Pages that are one picture, taken as they are: a black-and-white page (Group 4, JBIG2), an
# img2pdf page, a page turned by /Rotate; and the same with lies in them: a JPEG whose image
# dictionary gives another width, a JPEG cut short, Group 4 data read with the wrong parameter.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin/quillbox-cli" encode "$data/pages/page-64x48-150dpi.jpg" "$tmp/page.jpg"
"$bin/quillbox-cli" pdf -o "$out/mono.pdf" --mono "$tmp/page.jpg"
"$bin/quillbox-cli" pdf -o "$out/jbig2.pdf" --mono --jbig2 "$tmp/page.jpg"
img2pdf -o "$out/img2pdf.pdf" "$data/pages/page-64x48-150dpi.jpg"
qpdf --rotate=+90 "$out/img2pdf.pdf" "$out/turned.pdf"
qpdf --qdf --object-streams=disable "$out/img2pdf.pdf" "$tmp/jpeg-qdf.pdf"
sed 's|/Width 64|/Width 65|' "$tmp/jpeg-qdf.pdf" >"$out/lying-width.pdf"
# Half the JPEG's bytes, the stream's length left as it was (qpdf mends the file).
python3 - "$tmp/jpeg-qdf.pdf" "$tmp/short-qdf.pdf" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
start = data.index(b'stream\n\xff\xd8') + 7
end = data.index(b'\xff\xd9', start) + 2
open(sys.argv[2], 'wb').write(data[:start + (end - start) // 2] + data[end:])
PY
qpdf "$tmp/short-qdf.pdf" "$out/short-jpeg.pdf" 2>/dev/null || test $? -eq 3
qpdf --qdf --object-streams=disable "$out/mono.pdf" "$tmp/mono-qdf.pdf"
sed 's|/K -1|/K 0 |' "$tmp/mono-qdf.pdf" >"$out/bad-ccitt.pdf"
