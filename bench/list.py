#!/usr/bin/python3
"""`vt list` and `vt info` over a large account, against the fake platform.

For 10 and for 10 000 resources (nine apps to a project): the wall time of
`vt list`, `vt --json list` and `vt info NAME`, and of the floor client
(bench/resources_receive_bench: connects, subscribes, receives the first
result set, decodes it, ends), rounds interleaved, medians reported; the
peak resident memory of each against the size of the result-set frame;
and, where strace is installed, the write() calls to standard output.
Time per row is (median at 10 000 - median at 10) / 9 990, for vt and for
the floor client alike, so that what every process pays once cancels out.
The last line is the summary:
  list: ... (goal <= 1.5) ... (goal <= 3.0) ... (goal: blocks)
  bench/list.py VT RECEIVE_BENCH [ROUNDS]
"""
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from fake_platform.client import FakePlatform  # noqa: E402

PASSWORD = "correct-horse-battery"
SMALL, LARGE = 10, 10000


def rows_for(user, n):
    project = str(uuid.uuid4())
    rows = []
    for i in range(n):
        if i % 10 == 0:
            rows.append({"id": str(uuid.uuid4()), "user_id": user, "chart_name": "vantora-project",
                         "values": {"name": f"proj-{i}", "userId": user}, "status": "synced"})
            continue
        rows.append({"id": str(uuid.uuid4()), "user_id": user, "chart_name": "vantora-app", "status": "synced",
                     "values": {"name": f"app-{i}", "projectId": project,
                                "container": {"image": f"registry.local.test/app:{i}"},
                                "env": {"A": "1", "DATABASE_URL": "postgres://db/app"},
                                "ports": [{"expose": True, "number": 8080}],
                                "publicAccess": {"enabled": True, "domain": ""}, "resourceTier": "t1"}})
    return rows


class Account:
    """A signed-in user with `n` resources and vt logged in under its own HOME."""

    def __init__(self, platform, vt, n):
        self.user = str(uuid.uuid4())
        email = f"bench-{n}@example.com"
        platform.control("auth/users", {"email": email, "password": PASSWORD, "id": self.user,
                                        "emailVerified": True})
        self.home = tempfile.mkdtemp(prefix=f"vt-list-{n}-")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        VT_NO_AUTO_UPDATE="1", **platform.env())
        run([vt, "login", "--email", email, "--password", PASSWORD], self.env)
        rows = rows_for(self.user, n)
        for at in range(0, n, 2000):
            platform.control("graphql/rows", {"rows": rows[at:at + 2000]})
        self.frame = len(json.dumps({"type": "data", "id": "sub_%019d" % 0,
                                     "payload": {"data": {"vantora_cloud_resources": self.visible(platform)}}}))
        signin = platform.call("POST", "/auth/signin/email-password", {"email": email, "password": PASSWORD})
        self.token = signin["session"]["accessToken"]

    def visible(self, platform):
        return [r for r in platform.call("GET", "/_control/graphql/state")["rows"]
                if isinstance(r, dict) and r.get("user_id") == self.user and not r.get("deleted")]


# A child's peak RSS as wait4 reports it starts from the pages of the process
# that forked it (this Python); GNU time forks from a small process.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run(argv, env):
    """Wall and CPU milliseconds and peak RSS (KiB, None without GNU time) of one run."""
    with tempfile.NamedTemporaryFile(prefix="vt-list-rss-", mode="r") as rss, \
            tempfile.TemporaryFile(prefix="vt-list-err-") as err:
        wrapped = [GNU_TIME, "-f", "%M", "-o", rss.name] + argv if GNU_TIME else argv
        start = time.perf_counter()
        proc = subprocess.Popen(wrapped, env=env, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = (time.perf_counter() - start) * 1000
        if os.waitstatus_to_exitcode(status) != 0:
            err.seek(0)
            sys.exit(f"{' '.join(argv)} failed: {err.read().decode(errors='replace')}")
        cpu = (usage.ru_utime + usage.ru_stime) * 1000
        return elapsed, cpu, int(rss.read().split()[-1]) if GNU_TIME else None


def stdout_writes(argv, env):
    """write() calls to standard output, or None without strace."""
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile(prefix="vt-list-trace-") as trace:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", trace.name] + argv,
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return sum(1 for line in open(trace.name) if "write(1," in line)


def main():
    vt, receive = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    platform = FakePlatform().start()
    try:
        accounts = {n: Account(platform, vt, n) for n in (SMALL, LARGE)}
        graphql = platform.env()["VT_GRAPHQL_URL"].replace("https://", "wss://")
        commands = {
            "vt list": lambda a: [vt, "list"],
            "vt --json list": lambda a: [vt, "--json", "list"],
            "vt info": lambda a: [vt, "info", "app-1"],
            "floor": lambda a: [receive, graphql, a.user, a.token],
        }
        times = {(name, n): [] for name in commands for n in accounts}
        cpus = {(name, n): [] for name in commands for n in accounts}
        peak = {(name, n): 0 for name in commands for n in accounts}
        for round_ in range(rounds + 1):  # round 0 warms up and is not counted
            for n, account in accounts.items():
                for name, argv in commands.items():
                    ms, cpu, rss = run(argv(account), account.env)
                    if round_ > 0:
                        times[(name, n)].append(ms)
                        cpus[(name, n)].append(cpu)
                    peak[(name, n)] = max(peak[(name, n)], rss or 0)
        median = {k: statistics.median(v) for k, v in times.items()}
        cpu = {k: statistics.median(v) for k, v in cpus.items()}
        for (name, n), m in sorted(median.items()):
            print(f"{name} at {n} resources: median {m:.1f} ms (cpu {cpu[(name, n)]:.1f} ms) over {rounds} rounds, "
                  f"peak RSS {peak[(name, n)] / 1024:.1f} MiB")

        def per_row(table, name):
            return (table[(name, LARGE)] - table[(name, SMALL)]) / (LARGE - SMALL) * 1000

        for name in commands:
            print(f"{name}: {per_row(median, name):.2f} us per row ({per_row(cpu, name):.2f} us of cpu)")
        large = accounts[LARGE]
        frame_mib = large.frame / (1024 * 1024)
        writes = stdout_writes([vt, "list"], large.env)
        json_writes = stdout_writes([vt, "--json", "list"], large.env)
        print(f"result-set frame at {LARGE} resources: {large.frame} bytes; write() calls to standard output: "
              f"vt list {writes}, vt --json list {json_writes}")
        shown = ("vt list", "vt --json list", "vt info")
        worst = max(shown, key=lambda name: per_row(median, name))
        floor = per_row(median, "floor")
        rss = max(peak[(name, LARGE)] for name in shown) / 1024
        base = max(peak[(name, SMALL)] for name in shown) / 1024
        memory = (f"peak RSS {rss:.1f} MiB = {rss / frame_mib:.2f}x the {frame_mib:.2f} MiB frame (goal <= 3.0), "
                  f"{(rss - base) / frame_mib:.2f}x above {base:.1f} MiB at {SMALL}") if GNU_TIME else \
            "peak RSS not measured (no /usr/bin/time)"
        print(f"list: per row {per_row(median, worst):.2f} us ({worst}) vs floor {floor:.2f} us, ratio "
              f"{per_row(median, worst) / floor:.2f} (goal <= 1.5); {memory}; writes {writes} for {LARGE} rows "
              f"(goal: blocks, not one per row)")
        for account in accounts.values():
            shutil.rmtree(account.home, ignore_errors=True)
    finally:
        platform.stop()


if __name__ == "__main__":
    main()
