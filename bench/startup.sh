#!/bin/sh
# Start-up time of whole vt processes: the median of N runs of
# "vt --version" and of "vt --help", in milliseconds.
#   bench/startup.sh [path/to/vt] [N]
set -eu
VT=${1:-build-local/vt}
N=${2:-200}
exec /usr/bin/python3 - "$VT" "$N" <<'PY'
import statistics, subprocess, sys, time
vt, n = sys.argv[1], int(sys.argv[2])
for args in (["--version"], ["--help"]):
    times = []
    for _ in range(n):
        start = time.perf_counter()
        subprocess.run([vt] + args, stdout=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - start) * 1000)
    print(f"vt {' '.join(args)}: median {statistics.median(times):.2f} ms over {n} runs")
PY
