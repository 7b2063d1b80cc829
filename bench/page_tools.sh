# Sourced by the benchmarks that draw their pages with Python (bench/encode_bench.py make_page):
# adds Pillow and NumPy to $need when they are missing, then installs everything in $need from
# Debian. Comparison tools are installed here rather than in the project's package list.
/usr/bin/python3 -c 'import PIL' 2>/dev/null || need="${need:-} python3-pil"
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need="${need:-} python3-numpy"
if [ -n "${need:-}" ]; then
    echo "installing:$need"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null
fi
