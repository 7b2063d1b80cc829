#!/usr/bin/env bash
# Installs the build into a throw-away root and runs the installed programs from there as a new
# user would, under the offscreen platform with SANE's test scanner. Needs no root.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
prefix=$root/usr
for f in bin/quillbox bin/quillbox-cli bin/pathlet \
    lib/quillbox/libquillbox-twaindsm.so lib/quillbox/libquillbox-twaindsm-ui.so \
    share/quillbox/help/overview.htm share/quillbox/help/help.css \
    share/applications/org.quillbox.Quillbox.desktop \
    share/icons/hicolor/scalable/apps/org.quillbox.Quillbox.svg \
    share/metainfo/org.quillbox.Quillbox.metainfo.xml \
    share/man/man1/quillbox.1 share/man/man1/quillbox-cli.1 share/man/man1/pathlet.1; do
    [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ -z "$(find "$root" -name quillbox-build-tree)" ] || fail "the build-tree marker was installed"
desktop-file-validate "$prefix/share/applications/org.quillbox.Quillbox.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.quillbox.Quillbox.metainfo.xml" >/dev/null

# A new user: empty home and data folders, nothing from the build tree's environment.
unset QUILLBOX_HOME LD_LIBRARY_PATH
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen \
    SANE_CONFIG_DIR=$src/scripts/sane/colour:$src/scripts/sane
mkdir -p "$HOME" "$XDG_DATA_HOME"
folder=$XDG_DATA_HOME/quillbox
touch "$work/before"

# The first start creates the program folder; the tips wait for a click, so it is ended there.
"$prefix/bin/quillbox" &
pids+=($!)
for _ in $(seq 1 300); do
    [ -e "$folder/quillbox.lock" ] && break
    sleep 0.2
done
[ -d "$folder" ] || fail "the first start did not create $folder"
kill "${pids[-1]}" 2>/dev/null || true
wait "${pids[-1]}" 2>/dev/null || true

# The second start scans at once from the test scanner through the installed source manager
# and makes the PDF named on its command line, then ends.
printf '[Default]\nShowTips=0\nScannerRes=50\nScanMakePDF=1\n' >"$folder/quillbox.ini"
timeout 300 "$prefix/bin/quillbox" scan now make "$work/out.pdf" >"$work/quillbox.log" 2>&1 ||
    { cat "$work/quillbox.log" >&2; fail "quillbox scan now make did not end cleanly"; }
[ -s "$work/out.pdf" ] || fail "no PDF made"
qpdf --check "$work/out.pdf" >/dev/null || fail "the PDF does not pass qpdf --check"
pages=$(pdfinfo "$work/out.pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" -ge 1 ] || fail "the PDF has no pages"
ls "$folder"/img*.jpg >/dev/null 2>&1 || fail "no page files under $folder"

# The installed command line tool finds the source manager too.
"$prefix/bin/quillbox-cli" sources | grep -q . || fail "quillbox-cli sources lists nothing"

# pathlet opens the configured output folder: a stand-in xdg-open records what it was given.
mkdir -p "$work/fakebin" "$work/out folder"
cat >"$work/fakebin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$1" >"$work/xdg-open.log"
EOS
chmod +x "$work/fakebin/xdg-open"
printf '[Scan]\nOutPath=%s\n' "$work/out folder" >>"$folder/quillbox.ini"
PATH=$work/fakebin:$PATH "$prefix/bin/pathlet" || fail "pathlet failed"
for _ in $(seq 1 100); do
    [ -s "$work/xdg-open.log" ] && break
    sleep 0.1
done
opened=$(cat "$work/xdg-open.log" 2>/dev/null || true)
case "$opened" in
"$work/out folder" | "$work/out folder/") ;;
*) fail "pathlet opened '$opened', not '$work/out folder'" ;;
esac

# Nothing was written under the prefix by any of the runs.
written=$(find "$root" -newer "$work/before")
[ -z "$written" ] || fail "written under the prefix: $written"
echo "install test passed"
