#!/bin/sh
# Checks of a scanned page's one-bit twin: blank check (at most 5 ms wanted), orientation (60 ms)
# and skew (10 ms) on a 200-dpi page, one core; beside them, the tool a user would otherwise
# run for the orientation: Tesseract's own detection (tesseract --psm 0) on the same twins.
# Usage: bench/geometry_bench.sh [PAGES] (default 10).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bench="$root/build/bin/geometry_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing (cmake --build build --target geometry_bench)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# One thread for Tesseract too (it would otherwise take every core through OpenMP).
OMP_THREAD_LIMIT=1 QT_QPA_PLATFORM=offscreen "$bench" "${1:-10}" "$work"
if command -v tesseract >/dev/null; then
  total=0; n=0; right=0
  for f in "$work"/page*.tif; do
    # The child's processor time, as the program above times itself.
    out=$(OMP_THREAD_LIMIT=1 python3 - "$f" <<'PY'
import resource, subprocess, sys
p = subprocess.run(["tesseract", sys.argv[1], "-", "--psm", "0"], capture_output=True, text=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
rot = [l.split(":")[1].strip() for l in p.stdout.splitlines() if l.startswith("Rotate:")]
print("%.1f %s" % ((r.ru_utime + r.ru_stime) * 1000, rot[0] if rot else "-"))
PY
)
    ms=${out% *}; rot=${out#* }
    turn=${f##*-}; turn=${turn%.tif}
    [ "$rot" = "$(( (360 - turn) % 360 ))" ] && right=$((right + 1))
    total=$(python3 -c "print($total + $ms)"); n=$((n + 1))
  done
  python3 -c "print('  %-40s %7.2f ms mean (a process a page, its model loaded each time); %d of %d right' % ('tesseract --psm 0 on the same twins', $total / $n, $right, $n))"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
