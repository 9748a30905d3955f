"""The credential file under attack: readers while commands run, several vt
processes at once, a plain file left by an earlier version, and commands
that need no login. The tokens are never on disk in the clear, no process
logs another out, and a command that needs no token leaves the file alone."""
import concurrent.futures
import ctypes
import ctypes.util
import json
import os
import struct
import subprocess
import threading
import time
import uuid

import pytest

from auth_helpers import MARKER, file_key, protect, stored_login, unprotect
from conftest import UNDER_WINE, posix_only, vt_argv
from resource_helpers import add_rows, app_row, login, project_row

LIVE = "/_control/auth/state"


def live_refresh_tokens(vtp):
    return vtp.platform.call("GET", LIVE)["refreshTokens"]


def sealed_session(vtp, expired=False):
    """A logged-in user whose credential file vt sealed, as after any run;
    `expired`: its access token has run out."""
    user = login(vtp)
    assert vtp.credential_file.read_bytes().startswith(MARKER)
    if expired:
        record = stored_login(vtp)
        record["token"]["expiresAt"] = "2001-01-01T00:00:00Z"
        vtp.credential_file.write_bytes(protect(json.dumps(record, indent=2).encode()))
    return user


class Sampler:
    """Reads every file in the credential directory about once a millisecond
    and keeps any that holds the record's plain JSON or a live token."""

    MARKS = (b'"accessToken"', b'"refreshToken"', b'"expiresAt"')

    def __init__(self, vtp):
        self.vtp = vtp
        self.directory = vtp.credential_file.parent
        self.seen = []
        self.reads = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def tokens(self):
        state = self.vtp.platform.call("GET", LIVE)
        return [t.encode() for t in state["refreshTokens"] + state["accessTokens"]]

    def run(self):
        tokens = self.tokens()
        last_refresh = time.time()
        while not self.stop.is_set():
            if time.time() - last_refresh > 0.2:
                tokens, last_refresh = self.tokens(), time.time()
            try:
                names = os.listdir(self.directory)
            except OSError:
                names = []
            for name in names:
                try:
                    with open(os.path.join(self.directory, name), "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                self.reads += 1
                if any(m in data for m in self.MARKS) or any(t in data for t in tokens):
                    self.seen.append((name, data[:80]))
            time.sleep(0.001)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def deployable_project(vtp):
    (vtp.project / "package.json").write_text(json.dumps({"name": "web", "scripts": {"start": "node server.js"}}))
    (vtp.project / "server.js").write_text("require('http').createServer((q, s) => s.end('hi')).listen(3000);\n")


def test_no_reader_ever_sees_the_tokens_in_the_clear(vtp):
    user = sealed_session(vtp)
    project, app = str(uuid.uuid4()), str(uuid.uuid4())
    add_rows(vtp, [project_row(user, project, "proj"), app_row(user, app, "api", project)])
    vtp.platform.control("logs/set", {"chunks": ["hello\n"]})
    deployable_project(vtp)
    # The refreshes take a while, so the sampler is there while they are stored.
    vtp.platform.script("/auth/token", delay=0.3, passthrough=True, times=4)
    commands = [
        ("login", "--email", "dev@example.com", "--password", "correct-horse-battery"),
        ("whoami",),
        ("list",),
        ("logs", "api", "--no-follow"),
        ("deploy", "--detach", "--name", "web"),
    ]
    with Sampler(vtp) as sampler:
        for args in commands:
            r = vtp.run(*args, input="y\ny\ny\n", timeout=120)
            assert r.returncode == 0, (args, r.stdout, r.stderr)
    assert sampler.reads > 100
    assert sampler.seen == []
    assert stored_login(vtp)["token"]["refreshToken"] in live_refresh_tokens(vtp)


def test_commands_at_once_all_stay_logged_in(vtp):
    # Expired at the start: the first refresh of one is what the others find.
    user = sealed_session(vtp, expired=True)
    add_rows(vtp, [project_row(user, str(uuid.uuid4()), "proj")])
    # Under Wine a handful already meet in the lock: each vt.exe start costs
    # a Wine process of its own.
    commands = [("whoami", "--json")] * (6 if UNDER_WINE else 32) + [("list",)] * (2 if UNDER_WINE else 8)

    def run(args):
        return args, vtp.run(*args, timeout=120)

    with concurrent.futures.ThreadPoolExecutor(max_workers=len(commands)) as pool:
        results = list(pool.map(run, commands))
    for args, r in results:
        assert r.returncode == 0, (args, r.stderr)
        if args[0] == "whoami":
            assert json.loads(r.stdout)["status"] == "authenticated", r.stderr
    # Every refresh went on from the one before it: one chain, whose last
    # link is the one live refresh token, and the file holds it.
    token = stored_login(vtp)["token"]
    assert live_refresh_tokens(vtp) == [token["refreshToken"]]
    assert token["accessToken"] in vtp.platform.call("GET", LIVE)["accessTokens"]


def test_a_refresh_made_meanwhile_is_used_not_overwritten(vtp):
    sealed_session(vtp)
    # The first refresh is answered only after a second vt has started its own.
    vtp.platform.script("/auth/token", delay=1.5, passthrough=True, times=1)
    first = subprocess.Popen(vt_argv("whoami", "--json", "--no-auto-update"), cwd=str(vtp.project), env=vtp.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)
    second = vtp.run("whoami", "--json")
    out, err = first.communicate(timeout=60)
    assert json.loads(out)["status"] == "authenticated", err
    assert json.loads(second.stdout)["status"] == "authenticated", second.stderr
    assert live_refresh_tokens(vtp) == [stored_login(vtp)["token"]["refreshToken"]]
    assert len(vtp.platform.requests("/auth/token")) == 2


def test_a_plain_file_of_an_earlier_version_is_read_and_sealed(vtp):
    login(vtp)
    token = stored_login(vtp)["token"]
    record = {"token": token}
    # What an earlier vt left on disk while (or after) it ran.
    vtp.credential_file.write_text(json.dumps(record, indent=2))
    r = vtp.run("whoami", "--json")
    assert json.loads(r.stdout)["status"] == "authenticated", r.stderr
    data = vtp.credential_file.read_bytes()
    assert data.startswith(MARKER)
    assert json.loads(unprotect(data))["token"]["userId"] == token["userId"]


# ---- commands that need no login --------------------------------------------

class Inotify:
    """Linux's record of every open, read, write, rename or removal of the
    files in a directory."""

    EVENTS = {0x1: "access", 0x2: "modify", 0x4: "attrib", 0x8: "close-write", 0x20: "open",
              0x40: "moved-from", 0x80: "moved-to", 0x100: "create", 0x200: "delete"}

    def __init__(self, directory):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        assert self.fd >= 0
        mask = sum(self.EVENTS)
        assert self.libc.inotify_add_watch(self.fd, str(directory).encode(), mask) >= 0

    def events(self):
        out = []
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return out
        while data:
            _, mask, _, length = struct.unpack("iIII", data[:16])
            name = data[16:16 + length].rstrip(b"\0").decode()
            out.extend(f"{name}: {what}" for bit, what in self.EVENTS.items() if mask & bit)
            data = data[16 + length:]
        return out

    def close(self):
        os.close(self.fd)


NO_TOKEN_NEEDED = [
    pytest.param(("--version",), 0, id="version"),
    pytest.param(("--help",), 0, id="help"),
    pytest.param(("whoami", "--help"), 0, id="command-help"),
    pytest.param(("completion", "bash"), 0, id="completion"),
    pytest.param(("config",), 0, id="config-show"),
    pytest.param(("config", "set", "port", "8080"), 0, id="config-set"),
    pytest.param(("config", "unset", "env", "DEBUG"), 0, id="config-unset"),
    pytest.param(("config", "import-env"), 0, id="config-import-env"),
    pytest.param(("deploy", "--dry-run"), 0, id="dry-run"),
    pytest.param(("whoami", "--bogus"), 1, id="flag-error"),
    pytest.param(("no-such-command",), 1, id="unknown-command"),
]


@pytest.mark.parametrize("plain", [False, True], ids=["sealed", "plain"])
@pytest.mark.parametrize("args, status", NO_TOKEN_NEEDED)
def test_a_command_that_needs_no_login_leaves_the_file_alone(vt, args, status, plain):
    record = {"token": {"accessToken": "at-kept", "refreshToken": "rt-kept", "expiresAt": "2099-01-01T00:00:00Z",
                        "userId": str(uuid.uuid4())}}
    text = json.dumps(record, indent=2).encode()
    vt.credential_file.parent.mkdir(parents=True, exist_ok=True)
    vt.credential_file.write_bytes(text if plain else protect(text))
    (vt.project / ".vt.json").write_text(json.dumps({"app": "web", "project": "proj", "port": 3000, "env": {"DEBUG": "1"}}))
    (vt.project / ".env").write_text("NEW=1\n")
    (vt.project / ".gitignore").write_text(".env\n")
    (vt.project / "package.json").write_text(json.dumps({"name": "web", "scripts": {"start": "node s.js"}}))
    before = vt.credential_file.read_bytes()
    stat = vt.credential_file.stat()
    watch = None if UNDER_WINE else Inotify(vt.credential_file.parent)
    try:
        r = vt.run(*args, input="")
        touched = [] if watch is None else watch.events()
    finally:
        if watch is not None:
            watch.close()
    assert r.returncode == status, r.stdout + r.stderr
    assert touched == []
    assert vt.credential_file.read_bytes() == before
    after = vt.credential_file.stat()
    assert (after.st_ino, after.st_mtime_ns) == (stat.st_ino, stat.st_mtime_ns)
    assert sorted(p.name for p in vt.credential_file.parent.iterdir()) == ["config.json"]


@posix_only("the machine identifier is the registry's there, which every Windows has")
def test_a_machine_without_an_identifier_still_seals_the_file(vtp, tmp_path):
    """A container or a minimal root has no /etc/machine-id: the identifier
    kept beside the credential file stands in, so the login still works and
    the tokens are sealed, never written in the clear."""
    import shutil
    from resource_helpers import PASSWORD
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace can be made here")
    empty = tmp_path / "empty-machine-id"
    empty.write_text("")
    hide = " && ".join(f'{{ [ ! -e {p} ] || mount --bind "$0" {p}; }}'
                       for p in ("/etc/machine-id", "/var/lib/dbus/machine-id"))
    user = str(uuid.uuid4())
    vtp.platform.control("auth/users", {"email": "dev@example.com", "password": PASSWORD, "id": user,
                                        "emailVerified": True})

    def run(*args):
        argv = ["unshare", "-m", "sh", "-c", hide + ' && exec "$@"', str(empty), *vt_argv(*args, "--no-auto-update")]
        return subprocess.run(argv, input=PASSWORD + "\n", capture_output=True, text=True, env=vtp.env,
                              cwd=str(vtp.project), timeout=60)

    r = run("login", "--email", "dev@example.com", "--password-stdin")
    assert r.returncode == 0, r.stdout + r.stderr
    stand_in = vtp.credential_file.parent / "machine-id"
    mid = stand_in.read_text().strip()
    assert len(mid) == 32 and stat_mode(stand_in) == 0o600
    sealed = vtp.credential_file.read_bytes()
    assert sealed.startswith(MARKER)
    assert json.loads(unprotect(sealed, file_key(mid)))["token"]["userId"] == user
    r = run("whoami", "--json")
    assert r.returncode == 0, r.stdout + r.stderr
    assert json.loads(r.stdout)["email"] == "dev@example.com"


def stat_mode(path):
    return os.stat(path).st_mode & 0o777
