#!/usr/bin/env bash
# The walk of a deploy's plan on a 50 000-file tree: stat-family calls of
# `vt deploy --dry-run` per file (strace -c), and the time the plan takes
# (its debug line "planned ... elapsed_ms=N", i.e. the dry run before
# packing) against `git ls-files --others --exclude-standard` of the same
# tree, best of five each. The last line is the summary:
#   dry-run walk: <s> stat calls for <n> files (<r> per file, goal <= 1.2);
#   plan <p> ms, git ls-files <g> ms, ratio <x> (goal <= 1.5)
#   bench/dry_run_walk.sh [VT_BINARY]
set -euo pipefail
vt=$(realpath "${1:-build-local/vt}")
command -v strace >/dev/null || { echo "dry_run_walk: strace is needed" >&2; exit 1; }
work=$(mktemp -d /tmp/vt-walk-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
# 50 000 small source files in 500 directories, an ignored build directory
# among them, and a git repository (for git ls-files).
/usr/bin/python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(50000):
    d = os.path.join(root, "src" if i % 10 else "build", f"m{i % 50}", f"s{i % 10}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i}.js"), "w") as f:
        f.write(f"export const v{i} = {i};\n")
with open(os.path.join(root, ".gitignore"), "w") as f:
    f.write("build/\n")
PY
git -C "$tree" init -q
files=$(find "$tree" -type f -not -path '*/.git/*' | wc -l)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
run_dry() { (cd "$tree" && "$vt" --no-auto-update "$@" deploy --dry-run --no-ai --json >/dev/null) || true; }
run_dry  # warms the page cache
(cd "$tree" && strace -f -c -e trace=stat,lstat,fstat,newfstatat,statx -o "$work/strace.txt" \
  "$vt" --no-auto-update deploy --dry-run --no-ai --json >/dev/null 2>&1) || true
# The total line: % time, seconds, usecs/call, calls[, errors], "total".
stats=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
best_plan=""
best_git=""
for _ in 1 2 3 4 5; do
  ms=$( (cd "$tree" && "$vt" --no-auto-update --debug deploy --dry-run --no-ai --json 2>&1 >/dev/null) |
    sed -n 's/.*msg=planned .*elapsed_ms=\([0-9]*\).*/\1/p')
  [ -z "$best_plan" ] || [ "$ms" -lt "$best_plan" ] && best_plan=$ms
  start=$(date +%s%N)
  git -C "$tree" ls-files --others --exclude-standard >/dev/null
  g=$(( ($(date +%s%N) - start) / 1000000 ))
  [ -z "$best_git" ] || [ "$g" -lt "$best_git" ] && best_git=$g
done
echo "strace -c of the dry run:" >&2
cat "$work/strace.txt" >&2
awk -v s="$stats" -v n="$files" -v p="$best_plan" -v g="$best_git" 'BEGIN {
  printf "dry-run walk: %d stat calls for %d files (%.2f per file, goal <= 1.2); plan %d ms, git ls-files %d ms, ratio %.2f (goal <= 1.5)\n",
    s, n, s / n, p, g, (g > 0 ? p / g : 0) }'
