#!/usr/bin/env bash
# Installs the build and runs the installed programs as a new user would, under the offscreen
# platform with SANE's test scanner.
#   install_test.sh BUILD_DIR SOURCE_DIR        cmake --install into a throw-away root; no root needed
#   install_test.sh BUILD_DIR SOURCE_DIR deb    makes the .deb, installs it with apt as root and
#                                               removes it afterwards; skipped (77) when not root
set -euo pipefail
build=$1
src=$2
mode=${3:-destdir}
work=$(mktemp -d)
pids=()
installed_deb=0
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ "$installed_deb" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q quillbox >/dev/null 2>&1 ||
            echo "could not remove the quillbox package" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}

if [ "$mode" = deb ]; then
    [ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
    # Never touch a Quillbox the machine already has.
    if dpkg-query -W -f='${Status}' quillbox 2>/dev/null | grep -q installed || [ -e /usr/bin/quillbox ]; then
        skip "a quillbox is already installed under /usr"
    fi
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
    deb=$(ls "$work"/pkg/quillbox_*_*.deb)
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libsane1 libqt6widgets6 libpoppler-qt6-3 libtesseract5 libtiff6 libnettle8 libcurl4; do
        case ", $depends" in *", $lib"*) ;; *) fail "the package does not depend on $lib: $depends" ;; esac
    done
    if dpkg-deb -c "$deb" | grep -q quillbox-build-tree; then fail "the build-tree marker is packaged"; fi
    recommends=$(dpkg-deb -f "$deb" Recommends)
    case ", $recommends," in *", sane-airscan,"*) ;; *) fail "sane-airscan is not recommended: $recommends" ;; esac
    contents=$(dpkg-deb -c "$deb")
    for f in ./usr/share/doc/quillbox/copyright ./usr/share/man/man1/quillbox.1.gz; do
        grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
    done
    if grep -q 'share/man/.*\.1$' <<<"$contents"; then fail "uncompressed manual pages in the package"; fi
    installed_deb=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" \
        >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt could not install $deb"; }
    prefix=/usr
    # What "nothing written under the prefix" watches: the package's own files and folders.
    watched=$(dpkg -L quillbox | grep -E '^/usr/(bin/(quillbox|pathlet)|lib/quillbox|share/quillbox)')
else
    root=$work/root
    DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
    prefix=$root/usr
    watched=$root
fi
for f in bin/quillbox bin/quillbox-cli bin/pathlet \
    lib/quillbox/libquillbox-twaindsm.so lib/quillbox/libquillbox-twaindsm-ui.so \
    share/quillbox/help/overview.htm share/quillbox/help/help.css \
    share/applications/org.quillbox.Quillbox.desktop \
    share/icons/hicolor/scalable/apps/org.quillbox.Quillbox.svg \
    share/metainfo/org.quillbox.Quillbox.metainfo.xml \
    share/man/man1/quillbox.1.gz share/man/man1/quillbox-cli.1.gz share/man/man1/pathlet.1.gz \
    share/doc/quillbox/copyright; do
    [ -e "$prefix/$f" ] || fail "$f not installed"
done
# The manual pages are the sources, compressed with neither name nor time in the gzip header
# (flags byte without FNAME, modification time 0), so that the package builds the same each time,
# at the best compression (extra flags 2).
for page in quillbox.1 quillbox-cli.1 pathlet.1; do
    gz=$prefix/share/man/man1/$page.gz
    [ ! -e "$prefix/share/man/man1/$page" ] || fail "$page is installed uncompressed too"
    zcat "$gz" | cmp -s - "$src/desktop/$page" || fail "$page.gz is not $page"
    header=$(od -An -tx1 -j3 -N6 "$gz" | tr -d ' \n')
    [ "$header" = 000000000002 ] || fail "$page.gz: not gzip -9n (header bytes 3-8: $header)"
done
head -n1 "$prefix/share/doc/quillbox/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
[ -z "$(find "$prefix/bin" "$prefix/lib/quillbox" -name quillbox-build-tree)" ] ||
    fail "the build-tree marker was installed"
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
# No user-dirs.dirs: the documents folder is ~/Documents; the output folder in it is made only
# when a PDF is written there.
docs=$HOME/Documents/Quillbox
[ ! -e "$docs" ] || fail "the first start created $docs"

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

# With no output folder stored and automatic naming, the PDF goes to the documents folder.
printf '[Default]\nShowTips=0\nScannerRes=50\nScanMakePDF=1\nAllowSave=0\nShowPDF=0\nClose=1\n' \
    >"$folder/quillbox.ini"
timeout 300 "$prefix/bin/quillbox" scan now >"$work/quillbox.log" 2>&1 ||
    { cat "$work/quillbox.log" >&2; fail "quillbox scan now with automatic naming did not end cleanly"; }
made=$(find "$docs" -name '*.pdf' 2>/dev/null | head -n 1 || true)
[ -n "$made" ] || { cat "$work/quillbox.log" >&2; fail "no PDF under $docs"; }
qpdf --check "$made" >/dev/null || fail "$made does not pass qpdf --check"
[ ! -e "$folder/PDFs" ] || fail "the installed program wrote to $folder/PDFs"

# The installed command line tool finds the source manager too.
"$prefix/bin/quillbox-cli" sources | grep -q . || fail "quillbox-cli sources lists nothing"

# pathlet opens the output folder: a stand-in xdg-open records what it was given. First the
# default one, made again when missing.
mkdir -p "$work/fakebin" "$work/out folder"
cat >"$work/fakebin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$1" >"$work/xdg-open.log"
EOS
chmod +x "$work/fakebin/xdg-open"
rm -r "$docs"
PATH=$work/fakebin:$PATH "$prefix/bin/pathlet" || fail "pathlet failed"
for _ in $(seq 1 100); do
    [ -s "$work/xdg-open.log" ] && break
    sleep 0.1
done
[ "$(cat "$work/xdg-open.log" 2>/dev/null)" = "$docs" ] ||
    fail "pathlet opened '$(cat "$work/xdg-open.log" 2>/dev/null)', not '$docs'"
[ -d "$docs" ] || fail "pathlet did not make $docs"
rm "$work/xdg-open.log"
# Then the stored one.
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
# shellcheck disable=SC2086
written=$(find $watched -newer "$work/before")
[ -z "$written" ] || fail "written under the prefix: $written"
echo "install test ($mode) passed"
