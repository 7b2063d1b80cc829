#!/usr/bin/env bash
# Start-up with a large settings file (default 21 MB: many profiles, the one in use last),
# against reading that file once with cat, side by side in one run. Prints how many times the
# start read the file from disk.
#   bench/settings.sh [MB]      (build first with ./build.sh build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mb=${1:-21}
bin="$here/build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/quillbox.ini" "$mb" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    n = 0
    while f.tell() < mb * 1024 * 1024:
        f.write("[Profile%d]\n" % n)
        for k in range(500):
            f.write("Key%d=value %d of profile %d\n" % (k, k, n))
        n += 1
    f.write("[Form]\nWidth=600\nHeight=300\n[Default]\nShowTips=0\nScannerRes=300\n")
PY
# Written by an earlier run, not just now.
touch -d '1 hour ago' "$work/quillbox.ini"
echo "settings file: $(du -h "$work/quillbox.ini" | cut -f1)"

start=$(date +%s.%N)
cat "$work/quillbox.ini" >/dev/null
cat_s=$(python3 -c "print(round($(date +%s.%N) - $start, 3))")

export XDG_CACHE_HOME="$work/cache"
export SANE_CONFIG_DIR="$here/scripts/sane"
start=$(date +%s.%N)
out=$(QT_QPA_PLATFORM=offscreen "$bin/startup_bench" "$work")
ours_s=$(python3 -c "print(round($(date +%s.%N) - $start, 3))")

echo "cat of the settings file: ${cat_s}s"
echo "quillbox start-up (whole process, no pages): ${ours_s}s   [$out]"
