#!/bin/sh
# JBIG2 benchmark: size of each black-and-white page as written with --jbig2 against its Group 4
# twin, on the encoding benchmark's dithered pages and on text pages; the one-core encode time
# of a page; a long `quillbox-cli pdf --mono --jbig2` against the same PDF with Group 4; and the
# peak memory of --jbig2 runs of different lengths.
# Usage: bench/jbig2_bench.sh [PAGES] [PDF_PAGES] [MEMORY_PAGES] (default 6, 200 and 50,400).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

. "$here/page_tools.sh"

cli="$root/build/bin/quillbox-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
timer=$(mktemp /tmp/qbx-jbig2-bench.XXXXXX)
trap 'rm -f "$timer"' EXIT
g++ -O2 -std=c++20 -I"$root" -I"$root/build/generated" "$here/jbig2_bench.cpp" \
    "$root/build/quillbox/imaging/libqbx_imaging.a" "$root/build/quillbox/common/libqbx_common.a" \
    -ljpeg -ltiff -lpthread -o "$timer"
/usr/bin/python3 "$here/jbig2_bench.py" "$cli" "$timer" "${1:-6}" "${2:-200}" "${3:-50,400}"
