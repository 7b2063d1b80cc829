#!/usr/bin/env bash
# PDF benchmark: `quillbox-cli pdf` against img2pdf on the same 200-dpi A4 colour pages, with
# `cat` and `openssl rc4` over the same bytes as yardsticks. Prints wall times, peak memory and
# the ratios the targets are stated in.
#   bench/pdf_bench.sh [PAGES...]      default: 200 1000
# Needs a built tree (./build.sh build). Installs img2pdf for the comparison if it is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli="$here/build/bin/quillbox-cli"
[ -x "$cli" ] || { echo "build first: ./build.sh build" >&2; exit 1; }

if ! command -v img2pdf >/dev/null; then
    as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
    as_root apt-get install -y -q --no-install-recommends img2pdf >/dev/null
fi
for tool in cjpeg openssl python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec python3 "$here/bench/pdf_bench.py" "$cli" "$work" "${@:-200 1000}"
