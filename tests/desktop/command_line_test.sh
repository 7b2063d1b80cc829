#!/usr/bin/env bash
# quillbox's own command-line answers: --help and --version need no display, an unknown option
# is refused with exit status 2, and Qt's options still reach Qt.
#   command_line_test.sh QUILLBOX
set -uo pipefail
quillbox=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# A new user's empty folders, so that a start which got past the check touches nothing real.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
unset QUILLBOX_HOME
mkdir -p "$HOME"

# run EXPECTED_STATUS ARGS...: runs quillbox (ended after 30 s should it open a window).
run() {
    local expected=$1
    shift
    timeout 30 "$@" >"$work/out" 2>"$work/err"
    local status=$?
    [ "$status" -eq "$expected" ] ||
        fail "$* ended with $status, not $expected; stderr: $(cat "$work/err")"
}

# No display at all: neither X11, Wayland nor a Qt platform chosen.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
run 0 "${nodisplay[@]}" "$quillbox" --help
grep -q '^Usage: quillbox' "$work/out" || fail "--help printed no usage: $(cat "$work/out")"
grep -q 'profile NAME' "$work/out" || fail "--help does not list the arguments"
run 0 "${nodisplay[@]}" "$quillbox" --version
grep -Eq '^quillbox [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" ||
    fail "--version printed '$(cat "$work/out")'"
# Qt's options before --help are left alone.
run 0 "${nodisplay[@]}" "$quillbox" -platform offscreen --help
grep -q '^Usage: quillbox' "$work/out" || fail "-platform offscreen --help printed no usage"

# An unknown option: exit status 2, the reason on stderr, nothing on stdout. Qt's options, the
# value after a name (even one starting with "-") and embedded mode's switch are not refused:
# the option named is the unknown one that comes after them all.
export QT_QPA_PLATFORM=offscreen
run 2 "$quillbox" --bogus
grep -q -- '--bogus' "$work/err" || fail "stderr does not name --bogus: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "an unknown option printed on stdout: $(cat "$work/out")"
run 2 "${nodisplay[@]}" "$quillbox" -platform offscreen -style fusion -qwindowgeometry 640x480 \
    --reverse --display :9 text -dash make "$work/-x.pdf" -otosource 1 -z
grep -q -- 'unknown option -z$' "$work/err" || fail "not -z refused: $(cat "$work/err")"
[ ! -e "$work/-x.pdf" ] || fail "the refused start made its PDF"
echo "command line test passed"
