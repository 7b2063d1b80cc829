#!/bin/sh
# Seeds for the import fuzzer: small PDFs made by quillbox-cli pdf, open and protected, and a
# page of text in a font that is not embedded.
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
