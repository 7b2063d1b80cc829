#!/bin/sh
# Page rotation benchmark: a page's colour file turned by 90° by Quillbox (TurboJPEG moves the
# DCT blocks when the size allows), by `jpegtran -perfect -rotate 90` (libjpeg-turbo-progs) and by
# a decode, turn and re-encode at quality 80, side by side, on a page of whole 16-pixel blocks and
# on one that is not; prints processor ms a turn and what four turns leave of the page.
# Usage: bench/rotate_bench.sh [TURNS] (default 20).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
command -v jpegtran >/dev/null || {
    echo "installing: libjpeg-turbo-progs"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libjpeg-turbo-progs >/dev/null
}
bench="$root/build/bin/rotate_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing (cmake --build build --target rotate_bench)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" "${1:-20}" "$work/pages"
