#!/usr/bin/env bash
# Takes PNG screenshots of the main window and of each options tab under a virtual X server,
# for a check by eye (clipped or overlapping controls). The images are not kept in the project,
# except appstream-main-window.png, which is copied to desktop/screenshots/main-window.png when the
# window's looks change (the AppStream description shows it; a test checks its size).
#   scripts/screenshots/take.sh [output folder]      (default: build/screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$here/build/screenshots}
bin=$here/build/bin/quillbox-screenshots
# Brought up to date every time: a stale program would draw yesterday's windows.
cmake --build "$here/build" --target quillbox-screenshots >/dev/null
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bin" "$out"
