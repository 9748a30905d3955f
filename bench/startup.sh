#!/bin/sh
# Start-up time of whole processes, in one run: `vt --version` and
# `vt --help` against `git --version` (and /bin/true, the cost of starting
# any process at all), N rounds with the commands in a fresh random order
# each round, so that whatever else the machine does weighs on all alike.
# Prints the medians (wall time from spawn to exit, milliseconds) and one
# line with the ratios to git.
#   bench/startup.sh [path/to/vt] [N]
set -eu
VT=${1:-build-local/vt}
N=${2:-200}
exec /usr/bin/python3 - "$VT" "$N" <<'PY'
import os, random, statistics, sys, tempfile, time

vt, n = sys.argv[1], int(sys.argv[2])
home = tempfile.mkdtemp(prefix="vt-startup-")
env = dict(os.environ, HOME=home, VT_NO_AUTO_UPDATE="1")
commands = {
    "vt --version": [vt, "--version"],
    "vt --help": [vt, "--help"],
    "git --version": ["git", "--version"],
    "/bin/true": ["/bin/true"],
}
devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]

def once(argv):
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed")
    return elapsed

times = {name: [] for name in commands}
for name, argv in commands.items():  # warm the page cache
    once(argv)
for _ in range(n):
    names = list(commands)
    random.shuffle(names)
    for name in names:
        times[name].append(once(commands[name]))
median = {name: statistics.median(t) for name, t in times.items()}
for name, m in median.items():
    print(f"{name}: median {m:.2f} ms over {n} runs")
git = median["git --version"]
print(f"start-up: vt --version {median['vt --version']:.2f} ms, vt --help {median['vt --help']:.2f} ms, "
      f"git --version {git:.2f} ms, ratio {median['vt --version'] / git:.2f} / {median['vt --help'] / git:.2f} "
      f"(goal <= 1.0)")
PY
