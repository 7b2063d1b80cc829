#!/usr/bin/env bash
# quillbox-cli pdf --ocr against OCRmyPDF (ocrmypdf -l eng --output-type pdf --optimize 0) on
# the same 30 scanned pages, side by side: wall time, peak memory, and how many recognised words
# the two agree on (both read with Tesseract). Then our run on three times the pages, to show
# that peak memory does not grow with the page count.
# Targets: at most 0.7 x OCRmyPDF's wall time, at least 98 % of the words the same.
#   bench/ocr_bench.sh [PAGES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli="$here/build/bin/quillbox-cli"
pages=${1:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v ocrmypdf >/dev/null || { echo "ocrmypdf is missing: apt install ocrmypdf" >&2; exit 1; }

# A text PDF of N Letter pages, every page different: 40 lines of Helvetica 11 pt.
python3 "$here/bench/text_pdf.py" "$work/text.pdf" "$pages" --words

# Scanned pages: drawn at 200 dpi as JPEGs, as the scanner would leave them; the PDF of those
# pictures (no text) is what OCRmyPDF starts from.
mkdir "$work/scan"
pdftoppm -r 200 -jpeg -jpegopt quality=85 "$work/text.pdf" "$work/scan/p"
"$cli" pdf -o "$work/scanned.pdf" "$work"/scan/p-*.jpg >/dev/null

measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r secs kb <"$work/time"
    echo "$secs $((kb / 1024))"
}

read -r qs qm < <(measure "$cli" pdf --ocr -o "$work/ours.pdf" "$work"/scan/p-*.jpg)
read -r os om < <(measure ocrmypdf -l eng --output-type pdf --optimize 0 "$work/scanned.pdf" "$work/theirs.pdf")

# Words both recognised: the multiset intersection over the larger word count.
pdftotext "$work/ours.pdf" "$work/ours.txt"
pdftotext "$work/theirs.pdf" "$work/theirs.txt"
agree=$(python3 - "$work/ours.txt" "$work/theirs.txt" <<'PY'
import sys, collections
a = collections.Counter(open(sys.argv[1]).read().split())
b = collections.Counter(open(sys.argv[2]).read().split())
print("%.1f" % (100.0 * sum((a & b).values()) / max(1, max(sum(a.values()), sum(b.values())))))
PY
)

# Three times the pages (the same files again) for peak memory.
long=()
for _ in 1 2 3; do long+=("$work"/scan/p-*.jpg); done
read -r ls lm < <(measure "$cli" pdf --ocr -o "$work/long.pdf" "${long[@]}")

printf "%-10s %10s %12s %8s %10s %12s %10s\n" pages "ours s" "ocrmypdf s" ratio "ours MB" "ocrmypdf MB" "words %"
printf "%-10s %10s %12s %8s %10s %12s %10s\n" "$pages" "$qs" "$os" \
    "$(python3 -c "print('%.2f' % ($qs / $os))")" "$qm" "$om" "$agree"
printf "%-10s %10s %12s %8s %10s\n" "$((3 * pages))" "$ls" - - "$lm"
