#!/bin/sh
# Seeds for the import fuzzer: small PDFs made by quillbox-cli pdf, open and protected.
# Usage: make_fuzz_seeds.sh BUILD_BIN_DIR OUT_DIR
set -e
bin=$1 out=$2
mkdir -p "$out"
data=$(cd "$(dirname "$0")/.." && pwd)
"$bin/quillbox-cli" pdf -o "$out/plain.pdf" --title One "$data/pages/page-64x48-150dpi.jpg"
"$bin/quillbox-cli" pdf -o "$out/protected.pdf" --protect --owner owner --user user --strength 128 \
    "$data/pages/page-64x48-150dpi.jpg"
cp "$data/pdfwriter/"*.pdf "$out/"
