#!/bin/sh
# Start-up time of whole processes, in one run: `vt --version` and
# `vt --help` against `git --version` (and /bin/true, the cost of starting
# any process at all), each with an empty HOME (logged out) and with a HOME
# whose credential file a real `vt login` against the fake platform wrote
# (logged in, as a user is), and `vt config` in a project, logged in.
# N rounds with the commands in a fresh random order each round, so that
# whatever else the machine does weighs on all alike. Prints the medians
# (wall time from spawn to exit, milliseconds) and the two summary lines
# with the ratios to git.
#   bench/startup.sh [path/to/vt] [N]
set -eu
VT=${1:-build-local/vt}
N=${2:-200}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 - "$VT" "$N" "$ROOT" <<'PY'
import json, os, random, shutil, statistics, sys, tempfile, time, uuid

vt, n, root = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sys.path.insert(0, os.path.join(root, "tests"))
from fake_platform.client import FakePlatform

devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]


def once(argv, env, cwd=None):
    here = os.getcwd()
    if cwd:
        os.chdir(cwd)  # the child starts where this process is
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions)
    os.chdir(here)
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed")
    return elapsed


def home(name):
    h = tempfile.mkdtemp(prefix=f"vt-startup-{name}-")
    return h, dict(os.environ, HOME=h, XDG_CONFIG_HOME=os.path.join(h, ".config"), VT_NO_AUTO_UPDATE="1")


out_home, logged_out = home("out")
in_home, logged_in = home("in")
project = tempfile.mkdtemp(prefix="vt-startup-project-")
with open(os.path.join(project, ".vt.json"), "w") as f:
    json.dump({"app": "web", "project": "proj", "port": 3000, "resourceTier": "t1"}, f)

# A real login writes the credential file as a user has it.
platform = FakePlatform().start()
try:
    email, password = "startup@example.com", "correct-horse-battery"
    platform.control("auth/users", {"email": email, "password": password, "id": str(uuid.uuid4()),
                                    "emailVerified": True})
    env = dict(logged_in, **platform.env())
    once([vt, "--no-auto-update", "login", "--email", email, "--password", password], env)
finally:
    platform.stop()
if not any(files for _, _, files in os.walk(os.path.join(in_home, ".config"))):
    sys.exit("the login stored no credential file")

commands = {
    "vt --version": ([vt, "--version"], logged_out, None),
    "vt --help": ([vt, "--help"], logged_out, None),
    "vt --version (logged in)": ([vt, "--version"], logged_in, None),
    "vt --help (logged in)": ([vt, "--help"], logged_in, None),
    "vt config (logged in, in a project)": ([vt, "config"], logged_in, project),
    "git --version": (["git", "--version"], logged_out, None),
    "/bin/true": (["/bin/true"], logged_out, None),
}
times = {name: [] for name in commands}
for name, c in commands.items():  # warm the page cache
    once(*c)
for _ in range(n):
    names = list(commands)
    random.shuffle(names)
    for name in names:
        times[name].append(once(*commands[name]))
median = {name: statistics.median(t) for name, t in times.items()}
for name, m in median.items():
    print(f"{name}: median {m:.2f} ms over {n} runs")
git = median["git --version"]
print(f"start-up: vt --version {median['vt --version']:.2f} ms, vt --help {median['vt --help']:.2f} ms, "
      f"git --version {git:.2f} ms, ratio {median['vt --version'] / git:.2f} / {median['vt --help'] / git:.2f} "
      f"(goal <= 0.8 logged out)")
li = [median["vt --version (logged in)"], median["vt --help (logged in)"],
      median["vt config (logged in, in a project)"]]
print(f"start-up logged in: vt --version {li[0]:.2f} ms, vt --help {li[1]:.2f} ms, vt config {li[2]:.2f} ms, "
      f"ratio {li[0] / git:.2f} / {li[1] / git:.2f} / {li[2] / git:.2f} (goal <= 1.0)")
for h in (out_home, in_home, project):
    shutil.rmtree(h, ignore_errors=True)
PY
