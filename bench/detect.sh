#!/bin/sh
# Detection over a large tree without markers (the Deno fallback walk):
# files per second from the benchmark, peak memory from /usr/bin/time, at
# two tree sizes: the one walk keeps the list of entries (tens of bytes and
# the path of each), so memory grows with the tree by about that much.
#   bench/detect.sh [BUILD_DIR]
set -eu
build=${1:-build-local}
bin="$build/bench/detect_bench"
[ -x "$bin" ] || { echo "build the detect_bench target first ($bin)" >&2; exit 1; }
for scale in 1 10; do
  echo "== tree scale $scale =="
  /usr/bin/time -v "$bin" --tree-scale="$scale" 2>"/tmp/detect-bench-time.$$" | grep -E 'BM_|files'
  grep -E 'Maximum resident set size' "/tmp/detect-bench-time.$$"
done
rm -f "/tmp/detect-bench-time.$$"
