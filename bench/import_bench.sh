#!/usr/bin/env bash
# quillbox-cli import (a page that is one scanned picture taken as the PDF holds it, any other
# drawn at 200 dpi or more into a JPEG of quality 80; each page with its Group 4 twin, titles
# stored) against pdftoppm drawing the same pages into JPEGs (no twins), side by side on the same
# files: a 30-page text PDF and a 100-page scanned PDF (one 200-dpi JPEG a page). Then one import
# of a long text PDF (default 500 pages) to show that peak memory does not grow with the page
# count. Targets: import wall time at most 1.0 x pdftoppm for the text PDF and 0.5 x for the
# scanned one; each file's line says within or OVER, and the script exits 1 when a file is over.
#   bench/import_bench.sh [LONG_PAGES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli="$here/build/bin/quillbox-cli"
long=${1:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A text PDF of N Letter pages: 50 lines of Helvetica each, every page different.
text_pdf() {
    python3 "$here/bench/text_pdf.py" "$1" "$2"
}

# Wall seconds and peak resident megabytes of a command.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r secs kb <"$work/time"
    echo "$secs $((kb / 1024))"
}

text_pdf "$work/text.pdf" 30
# Scanned pages: text pages drawn at 200 dpi, made into a PDF of pictures.
text_pdf "$work/toscan.pdf" 100
mkdir "$work/scan"
pdftoppm -r 200 -jpeg -jpegopt quality=85 "$work/toscan.pdf" "$work/scan/p"
"$cli" pdf -o "$work/scanned.pdf" "$work"/scan/p-*.jpg >/dev/null

printf "%-22s %10s %10s %8s %12s %12s\n" file "import s" "pdftoppm s" ratio "import MB" "pdftoppm MB"
over=0
for run in "text 30 1.0" "scanned 100 0.5"; do
    read -r f pages target <<<"$run"
    rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
    read -r ts tm < <(measure pdftoppm -r 200 -jpeg -jpegopt quality=80 "$work/$f.pdf" "$work/b/p")
    read -r qs qm < <(measure "$cli" import "$work/$f.pdf" "$work/a")
    last=$(printf "img%04d.tif" "$pages")
    test -f "$work/a/$last" || { echo "import of $f.pdf incomplete" >&2; exit 1; }
    ratio=$(python3 -c "print(f'{$qs / max($ts, 0.01):.2f}')")
    verdict=within
    python3 -c "import sys; sys.exit($ratio > $target)" || { verdict=OVER; over=1; }
    printf "%-22s %10s %10s %8s %12s %12s  %s\n" "$f.pdf ($pages pages)" "$qs" "$ts" "$ratio" "$qm" \
        "$tm" "$verdict (target $target)"
done

text_pdf "$work/long.pdf" "$long"
rm -rf "$work/a" && mkdir "$work/a"
read -r ls lm < <(measure "$cli" import "$work/long.pdf" "$work/a")
printf "%-22s %10s %10s %8s %12s\n" "long.pdf ($long pages)" "$ls" - - "$lm"
# Exits 1 when an import took longer than its target.
exit "$over"
