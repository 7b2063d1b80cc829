#!/usr/bin/env bash
# A 10-page feeder scan from SANE's test backend: quillbox-cli scan --raw against
# scanimage --batch --format=pnm with the same pages and settings, side by side, alternating runs.
# Prints the median wall time of each and the ratio (target: at most 1.2).
#   bench/scan_adf.sh [runs] [resolution] [Color|Gray]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-15}
res=${2:-200}
mode=${3:-Color}
cli="$here/build/bin/quillbox-cli"
[ -x "$cli" ] || { echo "build first: ./build.sh build" >&2; exit 1; }
command -v scanimage >/dev/null || { echo "scanimage missing (apt install sane-utils)" >&2; exit 1; }
# Only the test backend, so both tools see the same single device list.
export SANE_CONFIG_DIR="$here/scripts/sane"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
monoflag=()
[ "$mode" = Color ] || monoflag=(--mono)
# scanimage's default test device is test:0, which is also the manager's default source.
ours() {
    rm -rf "$work/q" && mkdir "$work/q"
    "$cli" scan --raw --adf --resolution "$res" "${monoflag[@]}" "$work/q" >/dev/null
}
theirs() {
    rm -rf "$work/s" && mkdir "$work/s"
    if [ "$mode" = Color ]; then m=(--mode Color); else m=(--mode Gray --depth 1); fi
    scanimage -d test:0 --source "Automatic Document Feeder" --resolution "$res" "${m[@]}" \
        --batch="$work/s/p%d.pnm" --format=pnm 2>/dev/null
}
now() { date +%s%N; }
declare -a tq ts
for ((i = 0; i < runs; i++)); do
    a=$(now); ours; b=$(now); theirs; c=$(now)
    tq+=($(( (b - a) / 1000 ))); ts+=($(( (c - b) / 1000 )))
done
nq=$(ls "$work/q" | wc -l); ns=$(ls "$work/s" | wc -l)
[ "$nq" -eq "$ns" ] || { echo "page counts differ: quillbox $nq, scanimage $ns" >&2; exit 1; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mq=$(median "${tq[@]}"); ms=$(median "${ts[@]}")
echo "pages per run:              $nq ($mode, $res dpi, feeder)"
echo "quillbox-cli scan --raw:    $((mq / 1000)) ms (median of $runs)"
echo "scanimage --batch (pnm):    $((ms / 1000)) ms (median of $runs)"
awk -v q="$mq" -v s="$ms" 'BEGIN { printf "ratio quillbox/scanimage:   %.2f (target <= 1.20)\n", q / s }'
