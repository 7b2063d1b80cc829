#!/bin/sh
# Group 4 twin benchmark: writing and reading a page's dithered twin with libtiff's fax coder
# (as before) against our own coder, ms of processor time per page, on the encoding benchmark's
# mixed and text pages (targets: write 2x and read 1.6x faster on dithered pages).
# Usage: bench/g4_bench.sh [PAGES] (default 4 of each).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

. "$here/page_tools.sh"

bench="$root/build/bin/g4_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing (cmake --build build --target g4_bench)" >&2; exit 1; }
/usr/bin/python3 "$here/g4_bench.py" "$bench" "${1:-4}"
