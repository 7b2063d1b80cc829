#!/usr/bin/env bash
# quillbox-cli from the installed layout (cmake --install into a throw-away root) and from a
# copy of the build tree: every command works, and with the text recognition, import or
# delivery module taken away, the commands that need it end with status 1 and a message naming
# what to install, while the others still work.
#   cli_modules_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
server=
cleanup() {
    exec 3>&- || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($layout${hidden:+, without $hidden}): $*" >&2
    exit 1
}

# A new user, nothing from the build tree's environment.
unset QUILLBOX_HOME LD_LIBRARY_PATH
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
    XDG_CONFIG_HOME=$work/config SANE_CONFIG_DIR=$src/scripts/sane
mkdir -p "$HOME"

DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
# The build tree's layout: the programs and their modules side by side, with the marker.
mkdir "$work/tree"
cp "$build"/bin/quillbox-cli "$build"/bin/quillbox-build-tree "$build"/bin/libquillbox-*.so \
    "$work/tree/"

# An FTP server on 127.0.0.1 for send, on a port the system chose.
mkdir -p "$work/ftp/root"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# It stops when its standard input closes: a pipe this script holds open on descriptor 3.
mkfifo "$work/ftp/stdin"
/usr/bin/python3 "$src/tests/delivery/ftp_server.py" "$work/ftp/root" "$port" scanner secret 0 elradfmw \
    <"$work/ftp/stdin" >"$work/ftp/log" 2>&1 &
server=$!
exec 3>"$work/ftp/stdin"
for _ in $(seq 1 100); do
    [ -e "$work/ftp/ready" ] && break
    sleep 0.1
done
[ -e "$work/ftp/ready" ] || { cat "$work/ftp/log" >&2; echo "FAIL: the FTP server did not start" >&2; exit 1; }

page=$src/tests/data/pdfwriter/page.jpg
pdf=$src/tests/data/pdfwriter/fresh.pdf

# Runs the CLI; the status and the output land in $status and $out.
cli() {
    set +e
    out=$("$bin/quillbox-cli" "$@" 2>&1)
    status=$?
    set -e
}
works() {
    cli "$@"
    [ "$status" = 0 ] || fail "quillbox-cli $1 ended with $status: $out"
}
refused() { # COMMAND... : status 1, a message naming the package, no loader text
    cli "$@"
    [ "$status" = 1 ] || fail "quillbox-cli $1 without $hidden ended with $status: $out"
    case "$out" in
    *"install the package quillbox again"*) ;;
    *) fail "quillbox-cli $1 without $hidden does not name the package: $out" ;;
    esac
    case "$out" in *"cannot open shared object"* | *dlopen*) fail "a loader error: $out" ;; esac
}

# Every command of the command line, in a fresh folder; the ones that need a missing module
# are refused.
commands() {
    local d=$work/run
    rm -rf "$d" "$XDG_DATA_HOME"
    mkdir -p "$d/pages"
    works --help
    works --version
    works encode "$page" "$d/pages/img0001.jpg"
    cp "$page" "$d/pages/img0002.jpg"
    works convert "$d/pages/img0002.jpg" "$d/pages/img0002.tif"
    works arrange --reverse "$d/pages"
    if [ "$hidden" = ocr ]; then
        # The other checks still run; orientation and skew are said to be missing.
        refused check --compute "$d/pages"
        case "$out" in *"Possible repeat"*) ;; *) fail "check without ocr dropped the other checks: $out" ;; esac
    else
        works check --compute "$d/pages"
    fi
    works pdf -o "$d/plain.pdf" "$d"/pages/img*.jpg
    qpdf --check "$d/plain.pdf" >/dev/null || fail "pdf made a broken file"
    works sources
    grep -q . <<<"$out" || fail "sources lists nothing"
    if [ "$hidden" = ocr ]; then
        refused pdf -o "$d/ocr.pdf" --ocr "$d"/pages/img*.jpg
        [ ! -e "$d/ocr.pdf" ] || fail "a PDF was left behind by a refused --ocr"
    else
        works pdf -o "$d/ocr.pdf" --ocr "$d"/pages/img*.jpg
        qpdf --check "$d/ocr.pdf" >/dev/null || fail "pdf --ocr made a broken file"
    fi
    if [ "$hidden" = import ]; then
        refused import "$pdf" "$page" "$d/imported"
    else
        works import "$pdf" "$page" "$d/imported"
        [ -e "$d/imported/img0002.jpg" ] || fail "import did not bring in both files"
    fi
    local home=$work/send
    rm -rf "$home"
    mkdir -p "$home"
    printf '[FTP]\nHost=127.0.0.1\nPort=%s\nUser=scanner\n' "$port" >"$home/quillbox.ini"
    works set-ftp-password --home "$home" secret
    works set-mail-password --home "$home" secret
    mkdir -p "$home/send"
    cp "$d/plain.pdf" "$home/send/000~~Ref.pd_"
    if [ "$hidden" = delivery ]; then
        refused send --home "$home"
        [ -e "$home/send/000~~Ref.pd_" ] || fail "a refused send lost the queued document"
    else
        works send --home "$home"
        grep -q '^sent ' <<<"$out" || fail "send sent nothing: $out"
    fi
}

for layout in installed tree; do
    case $layout in
    installed) bin=$work/root/usr/bin modules=$work/root/usr/lib/quillbox ;;
    tree) bin=$work/tree modules=$work/tree ;;
    esac
    hidden=
    commands
    for hidden in ocr import delivery; do
        mv "$modules/libquillbox-$hidden.so" "$work/"
        commands
        mv "$work/libquillbox-$hidden.so" "$modules/"
    done
done
echo "quillbox-cli works in both layouts, and without each module"
