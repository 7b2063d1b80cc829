#!/usr/bin/env bash
# Starts Quillbox as a scanner button would, "quillbox scan now" with the tips off, on a virtual X
# server with SANE's test scanner, lets it scan the feeder's ten pages into the gallery without
# anybody touching the window, and saves a screenshot for a check by eye. The image is not kept
# in the project. Needs xvfb-run and ImageMagick's import.
#   scripts/screenshots/scan-now.sh [output.png]      (default: build/screenshots/scan-now.png)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$here/build/screenshots/scan-now.png}
bin=$here/build/bin/quillbox
cmake --build "$here/build" --target quillbox quillbox-twaindsm >/dev/null
mkdir -p "$(dirname "$out")"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf '[Default]\nShowTips=0\nScannerRes=50\n' > "$home/quillbox.ini"
export QUILLBOX_HOME=$home SANE_CONFIG_DIR=$here/tests/data/scanning/sane QT_QPA_PLATFORM=xcb

xvfb-run -a -s "-screen 0 640x360x24" bash -c '
    "$1" scan now &
    app=$!
    for _ in $(seq 1 240); do
        [ "$(ls "$2"/img*.tif 2>/dev/null | wc -l)" -ge 10 ] && break
        sleep 0.5
    done
    sleep 2
    import -window root "$3"
    kill "$app"
    wait "$app" || true
' _ "$bin" "$home" "$out"
echo "$out: $(ls "$home"/img*.jpg | wc -l) pages scanned"
