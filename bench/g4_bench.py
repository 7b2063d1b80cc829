"""Makes the encoding benchmark's pages for g4_bench; run through g4_bench.sh."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from encode_bench import make_page  # noqa: E402  the encoding benchmark's pages


def main():
    bench, count = sys.argv[1], int(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="qbxbench-") as d:
        args = ["--dithered mixed page"]
        for i in range(count):
            p = os.path.join(d, f"mixed{i}.ppm")
            make_page(p, i)
            args.append(p)
        args.append("--dithered text page")
        for i in range(count):
            p = os.path.join(d, f"text{i}.ppm")
            make_page(p, i, text_only=True)
            args.append(p)
        print(f"{count} + {count} pages of 1654 x 2339 (A4 at 200 dpi), best of 5 runs per page")
        print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores\n")
        subprocess.run([bench] + args, check=True)


if __name__ == "__main__":
    main()
