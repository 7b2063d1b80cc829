#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, start Quillbox
#   ./build.sh test   install what is missing, build, run every test
#   ./build.sh build  install what is missing and build
#   ./build.sh install [PREFIX]   build and install under PREFIX (default /usr/local)
#   ./build.sh package            build and make a .deb in build/
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

setup() {
    local wanted missing=()
    wanted=$(grep -v '^#' scripts/packages.txt | tr -s ' \n' ' ')
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    # The number-formatting tests run once more under a comma-decimal locale; the paper tests
    # need an A4 locale and a Letter one.
    for l in de_DE en_US; do
        if ! locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8\$"; then
            as_root sh -c "grep -q '^$l.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo '$l.UTF-8 UTF-8' >> /etc/locale.gen; locale-gen >/dev/null"
        fi
    done
}

build() {
    cmake --preset release >/dev/null
    cmake --build --preset release
}

case "${1:-}" in
run)
    setup
    build
    # SANE's test scanner is listed beside any real scanner, so a newcomer can scan at once,
    # and scans a colour picture rather than a black page.
    export SANE_CONFIG_DIR="$here/scripts/sane/colour:$here/scripts/sane:"
    exec "$here/build/bin/quillbox" "${@:2}"
    ;;
test)
    setup
    build
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
build)
    setup
    build
    ;;
install)
    setup
    build
    prefix=${2:-/usr/local}
    if [ -w "$(dirname "$prefix")" ] || [ -w "$prefix" ]; then
        cmake --install build --prefix "$prefix"
    else
        as_root cmake --install build --prefix "$prefix"
    fi
    ;;
package)
    setup
    build
    (cd build && cpack -G DEB)
    ;;
*)
    echo "usage: ./build.sh run|test|build|install [PREFIX]|package" >&2
    exit 2
    ;;
esac
