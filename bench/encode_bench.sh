#!/bin/sh
# Page encoding benchmark: quillbox-cli encode (colour JPEG + dithered Group 4 twin) against
# ImageMagick making the same two files, and against the floor of cjpeg plus Pillow's grey
# Floyd-Steinberg and Group 4 encode. Usage: bench/encode_bench.sh [PAGES] (default 6).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

# The comparison tools, from Debian, installed here rather than in the project's package list.
need=""
[ -x /usr/bin/convert-im6.q16 ] || need="$need imagemagick"
command -v cjpeg >/dev/null || need="$need libjpeg-turbo-progs"
. "$here/page_tools.sh"

cli="$root/build/bin/quillbox-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
# The thumbnail timer links the built imaging library directly.
thumbs=$(mktemp /tmp/qbx-thumbnail-bench.XXXXXX)
trap 'rm -f "$thumbs"' EXIT
g++ -O2 -std=c++20 -I"$root" -I"$root/build/generated" "$here/thumbnail_bench.cpp" \
    "$root/build/quillbox/imaging/libqbx_imaging.a" "$root/build/quillbox/common/libqbx_common.a" \
    -ljpeg -ltiff -lpthread -o "$thumbs"
/usr/bin/python3 "$here/encode_bench.py" "$cli" "${1:-6}" "$thumbs"
