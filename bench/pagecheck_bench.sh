#!/bin/sh
# Feed check benchmark: the cost of checking one scanned page for a repeat of the two pages
# before it (signature of its one-bit twin plus two comparisons), target at most 5 ms a page.
# Usage: bench/pagecheck_bench.sh [PAGES] (default 20).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bench="$root/build/bin/pagecheck_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing (cmake --build build --target pagecheck_bench)" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$bench" "${1:-20}"
