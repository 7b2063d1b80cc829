#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb) with a window manager (openbox), so that
# input made with xdotool (XTest) reaches the program as a user's would.
#   run_under_xvfb.sh PROGRAM [ARGS...]
# Exits 77 (skipped) with a message when Xvfb, xdotool or openbox is not installed.
set -u
for tool in Xvfb xdotool openbox; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/setup installs xvfb, xdotool and openbox)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'kill $wm $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# The server picks a free display and writes its number: tests beside us get their own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
openbox --config-file /dev/null >"$work/wm.log" 2>&1 &
wm=$!
# The window manager owns the screen once it has set its check window.
if command -v xprop >/dev/null; then
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
else
    sleep 1
fi
export QT_QPA_PLATFORM=xcb
"$@"
