"""Faults a user meets in the middle of a command: the upload cut mid-stream,
the websocket dropped during the rollout wait, the AI service hanging, a full
disk, a read-only project directory, a home that cannot be written. Each
case ends with a clear message (or the success the fault does not prevent),
the earlier .vt.json and login intact, and none of vt's temporary files
(deploy archive, .vt.json and credential temporaries, update download) left
in the project, the home or the temporary directory.

The credential file is re-encrypted with a fresh nonce at the end of every
run that could write it, and a command that talks to the platform renews the
tokens, so its bytes stay the same only where the home cannot be written;
elsewhere "intact" means the same record (an offline command) or a login
that still works (a platform command)."""
import json
import os
import re
import resource
import signal
import subprocess
import time
import uuid

import pytest

from auth_helpers import MARKER, protect, unprotect
from conftest import vt_argv
from fake_platform.services.ai import AI_KEY, DEFAULT_HINT, PATH as AI_PATH, reply
from resource_helpers import login, state, wait_for
from test_deploy import node_project
from test_deploy_prompts import clean_dockerfile_project

APP_ID = "6f1c2d3e-4a5b-4c6d-8e7f-901234567890"
CONFIG = {"app": "web", "project": "proj", "_app_id": APP_ID,
          "_project_id": "00000000-0000-0000-0000-000000000000", "port": 3000,
          "publicAccess": {"enabled": True, "domain": ""}, "resourceTier": "t1"}
# vt's temporary files, by name.
TEMP_MARKS = ("vt-deploy-", ".vt.json.tmp-", ".config.json.tmp-", "vt-update-")


def human_error(text):
    return f"\n  ❌  Error: {text}\n\n"


# ---- file systems the test controls ----------------------------------------

def run_quiet(*argv):
    return subprocess.run(list(argv), capture_output=True, text=True)


@pytest.fixture
def mounts():
    """Mounts made by the test, undone in reverse order at its end."""
    made = []
    yield made
    for path in reversed(made):
        run_quiet("umount", str(path))


def mount_tmpfs(mounts, path, size):
    path.mkdir(parents=True, exist_ok=True)
    r = run_quiet("mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(path))
    if r.returncode != 0:
        pytest.skip(f"mounting a tmpfs was refused: {r.stderr.strip()}")
    mounts.append(path)


def make_read_only(mounts, path):
    """A read-only bind mount of `path` over itself: root too gets EROFS."""
    r = run_quiet("mount", "--bind", str(path), str(path))
    if r.returncode != 0:
        pytest.skip(f"a bind mount was refused: {r.stderr.strip()}")
    mounts.append(path)
    r = run_quiet("mount", "-o", "remount,bind,ro", str(path))
    assert r.returncode == 0, r.stderr


def fill_up(directory):
    """Writes a filler file until the file system holding `directory` is full."""
    with open(directory / "filler", "wb") as f:
        block = b"\0" * 4096
        try:
            while True:
                f.write(block)
                f.flush()
        except OSError:
            pass
        try:
            f.close()
        except OSError:
            pass


def move_onto_tmpfs(mounts, directory, size):
    """Puts the tree at `directory` onto a fresh tmpfs of `size` at the same place."""
    keep = directory.with_name(directory.name + ".orig")
    directory.rename(keep)
    mount_tmpfs(mounts, directory, size)
    run_quiet("cp", "-a", f"{keep}/.", str(directory))


# ---- what a case checks -------------------------------------------------------

def own_tmpdir(vt, tmp_path):
    """A temporary directory for vt alone, apart from home and project."""
    tmp = tmp_path / "vt-tmp"
    tmp.mkdir(exist_ok=True)
    vt.use_temp(tmp)
    return tmp


def listing(*dirs):
    out = set()
    for d in dirs:
        for base, subdirs, files in os.walk(d):
            for name in subdirs + files:
                out.add(os.path.relpath(os.path.join(base, name), d.parent))
    return out


class Snapshot:
    """The files a fault must not disturb, taken before the run."""

    def __init__(self, vt, tmpdir):
        self.vt = vt
        self.dirs = (vt.project, vt.home, tmpdir)
        self.config = self.read(vt.project / ".vt.json")
        self.credentials = self.read(vt.credential_file)
        self.files = listing(*self.dirs)

    @staticmethod
    def read(path):
        return path.read_bytes() if path.exists() else None

    def strays(self):
        return sorted(p for p in listing(*self.dirs) if any(m in os.path.basename(p) for m in TEMP_MARKS))

    def assert_config_unchanged(self):
        assert self.read(self.vt.project / ".vt.json") == self.config

    def assert_credentials_unchanged(self):
        assert self.read(self.vt.credential_file) == self.credentials

    def assert_same_login_record(self):
        """Re-protected, and the same record underneath."""
        now = self.vt.credential_file.read_bytes()
        assert now.startswith(MARKER)
        assert unprotect(now) == unprotect(self.credentials)

    def assert_login_works(self):
        """Protected, and its tokens (perhaps renewed) still live on the platform."""
        now = self.vt.credential_file.read_bytes()
        assert now.startswith(MARKER)
        token = json.loads(unprotect(now))["token"]
        assert token["userId"] == json.loads(unprotect(self.credentials))["token"]["userId"]
        live = self.vt.platform.call("GET", "/_control/auth/state")
        assert token["refreshToken"] in live["refreshTokens"]
        assert token["accessToken"] in live["accessTokens"]

    # The lock file of token refreshes, made by the first one and left in
    # place (empty) for the next: no stray.
    REFRESH_LOCK = "home/.config/vantora/cli/nhost/config.json.lock"
    # The names completion offers, written once a deploy has submitted its app.
    NAME_CACHE = "home/.config/vantora/cli/completion-names.json"

    def assert_no_new_files(self, allowed=()):
        assert self.strays() == []
        assert listing(*self.dirs) - self.files <= set(allowed) | {self.REFRESH_LOCK, self.NAME_CACHE}


def protected_login(vt):
    """A protected credential file for an offline command (nothing checks the tokens)."""
    record = {"token": {"accessToken": "at-kept", "refreshToken": "rt-kept",
                        "expiresAt": "2099-01-01T00:00:00Z", "userId": str(uuid.uuid4())}}
    vt.credential_file.parent.mkdir(parents=True, exist_ok=True)
    vt.credential_file.write_bytes(protect(json.dumps(record, indent=2).encode()))


def platform_login(vtp):
    """A logged-in user whose credential file is protected, as after any run."""
    user = login(vtp)
    assert vtp.credential_file.read_bytes().startswith(MARKER)
    return user


def write_vt_json(project, config=None):
    (project / ".vt.json").write_text(json.dumps(config or CONFIG, indent=2))


def limit_file_size(limit, keep_signal):
    """A child set-up: files may not grow past `limit` bytes; the signal that
    reports it stays at its default unless `keep_signal` is false."""
    def setup():
        if not keep_signal:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return setup


def run_vt(vt, *args, preexec=None, timeout=120):
    """vt under a time limit; a hang is a failure of its own."""
    argv = vt_argv(*args, "--no-auto-update")
    try:
        return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, cwd=str(vt.project),
                              env=vt.env, timeout=timeout, preexec_fn=preexec)
    except subprocess.TimeoutExpired:
        pytest.fail(f"vt {' '.join(args)} still ran after {timeout} s")


# ---- writing .vt.json ---------------------------------------------------------

def write_faults(where):
    """The ways a write into the VT's directory `where` ("project" or "home")
    fails: each a maker of the fault (run before vt; it answers the files it
    added), the child's set-up, and the reason vt gives for the file."""
    def read_only(vt, mounts):
        make_read_only(mounts, getattr(vt, where))
        return set()

    def full(vt, mounts):
        directory = getattr(vt, where)
        move_onto_tmpfs(mounts, directory, "256k")
        fill_up(directory)
        return {f"{where}/filler"}

    return [
        pytest.param(read_only, None, "open {}: read-only file system", id=f"read-only-{where}"),
        pytest.param(full, None, "write {}: no space left on device", id="full-disk"),
        pytest.param(None, limit_file_size(64, keep_signal=False), "write {}: file too large", id="file-size-limit"),
        pytest.param(None, limit_file_size(64, keep_signal=True), "write {}: file too large",
                     id="file-size-limit-with-its-signal"),
    ]


CONFIG_WRITE_FAULTS = write_faults("project")


@pytest.mark.parametrize("command", [
    pytest.param(("config", "set", "port", "8080"), id="config-set"),
    pytest.param(("config", "unset", "env", "DEBUG"), id="config-unset"),
    pytest.param(("config", "import-env"), id="config-import-env"),
])
@pytest.mark.parametrize("fault, preexec, reason", CONFIG_WRITE_FAULTS)
def test_config_write_fails_and_keeps_the_old_file(vt, tmp_path, mounts, command, fault, preexec, reason):
    tmpdir = own_tmpdir(vt, tmp_path)
    protected_login(vt)
    write_vt_json(vt.project, dict(CONFIG, env={"DEBUG": "true"}))
    (vt.project / ".env").write_text("NEW=1\n")
    before = Snapshot(vt, tmpdir)
    made = fault(vt, mounts) if fault else set()
    r = run_vt(vt, *command, preexec=preexec)
    assert r.returncode == 1, r.stdout
    assert r.stderr == human_error("failed to save config: " + reason.format(vt.project / ".vt.json"))
    before.assert_config_unchanged()
    if preexec:
        # The file could not grow: it is still the protected one of before.
        before.assert_credentials_unchanged()
    else:
        before.assert_same_login_record()
    before.assert_no_new_files(made)


# ---- writing the credential file ------------------------------------------------

HOME_FAULTS = write_faults("home")


def log_records(stderr):
    """The msg of each structured record vt's credential manager wrote to standard error."""
    return [line.split('msg="', 1)[1].split('"', 1)[0] for line in stderr.splitlines() if line.startswith("time=")]


def run_in_unwritable_home(vtp, tmp_path, mounts, fault, preexec, *args):
    """A logged-in user's `vt args` once `fault` has made the home unwritable:
    the snapshot of before, the files the fault made, and the run."""
    tmpdir = own_tmpdir(vtp, tmp_path)
    platform_login(vtp)
    before = Snapshot(vtp, tmpdir)
    made = fault(vtp, mounts) if fault else set()
    return before, made, run_vt(vtp, *args, preexec=preexec)


@pytest.mark.parametrize("fault, preexec, reason", HOME_FAULTS)
def test_login_that_cannot_be_stored_keeps_the_old_one(vtp, tmp_path, mounts, fault, preexec, reason):
    before, made, r = run_in_unwritable_home(vtp, tmp_path, mounts, fault, preexec, "login", "--email",
                                             "dev@example.com", "--password", "correct-horse-battery")
    assert r.returncode == 1, r.stdout
    path = vtp.credential_file
    assert r.stderr.endswith(human_error("login failed: failed to store sign-in token: failed to save token: " +
                                         reason.format(path)))
    # The stored login is read in memory, whatever the home allows; only its
    # successor could not be written.
    assert log_records(r.stderr) == ["failed to write config file"]
    before.assert_credentials_unchanged()
    before.assert_no_new_files(made)


# A command that renews the stored login first makes room for the renewed
# one: a home that cannot take it sends no token refresh whose new tokens it
# could not store (the service retires the refresh token it honours), names
# the fault, and keeps the login as it was.
RENEWING_COMMANDS = [pytest.param(("whoami",), id="whoami"), pytest.param(("list",), id="list")]


@pytest.mark.parametrize("command", RENEWING_COMMANDS)
@pytest.mark.parametrize("fault, preexec, reason", HOME_FAULTS)
def test_login_that_cannot_be_renewed_in_an_unwritable_home_is_kept(vtp, tmp_path, mounts, command, fault, preexec,
                                                                    reason):
    before, made, r = run_in_unwritable_home(vtp, tmp_path, mounts, fault, preexec, *command)
    assert r.returncode == 1, r.stdout + r.stderr
    assert r.stderr.endswith(human_error("failed to get user: failed to store refreshed token for user info: "
                                         "failed to save token: " + reason.format(vtp.credential_file)))
    assert set(log_records(r.stderr)) == {"failed to write config file"}
    # Nothing but the set-up's sign-in reached the platform.
    assert [q["path"] for q in vtp.platform.requests()] == ["/auth/signin/email-password"]
    before.assert_credentials_unchanged()
    before.assert_login_works()
    before.assert_no_new_files(made)


# Logging out needs no room: only a home that cannot lose the file keeps it
# (the service has ended the session by then, as it does for any logout).
@pytest.mark.parametrize("fault, preexec, reason", HOME_FAULTS)
def test_logout_in_an_unwritable_home(vtp, tmp_path, mounts, fault, preexec, reason):
    before, made, r = run_in_unwritable_home(vtp, tmp_path, mounts, fault, preexec, "logout")
    assert len(vtp.platform.requests("/auth/signout")) == 1
    if reason.startswith("open"):  # read-only
        assert r.returncode == 1, r.stdout
        assert r.stderr == human_error(f"failed to clear local credentials: remove {vtp.credential_file}: "
                                       "read-only file system")
        before.assert_credentials_unchanged()
    else:
        assert r.returncode == 0, r.stderr
        assert r.stdout == "  ✅  Logged out. See you soon!\n"
        assert not vtp.credential_file.exists()
    before.assert_no_new_files(made)


# ---- deploy ------------------------------------------------------------------

def deploy_project(vt, blob=2 << 20):
    """A project that deploys without a question or an AI hint, with an
    incompressible file so its archive is large, and its .vt.json."""
    clean_dockerfile_project(vt.project)
    (vt.project / "blob.bin").write_bytes(os.urandom(blob))
    write_vt_json(vt.project)


CUT_REASONS = "((read|write): (connection reset by peer|broken pipe)|(Send|Recv) failure: (Connection reset by peer|Broken pipe))"


def upload_path(user):
    return f"/files/{user}/{APP_ID}.tar.gz"


def test_upload_cut_mid_stream(vtp, tmp_path):
    tmpdir = own_tmpdir(vtp, tmp_path)
    user = platform_login(vtp)
    deploy_project(vtp)
    before = Snapshot(vtp, tmpdir)
    vtp.platform.script(upload_path(user), method="PUT", cut_after=256 << 10)
    r = run_vt(vtp, "deploy")
    assert r.returncode == 1, r.stdout
    # The reset meets curl sending or waiting for the answer, in the TLS
    # layer or the socket, as it happens: the same fault in curl's words or
    # the socket's.
    assert re.fullmatch(re.escape(human_error(f'upload failed: upload request failed: Put "{vtp.platform.base}'
                                              f'{upload_path(user)}": CURL_REASON')).replace(
        "CURL_REASON", CUT_REASONS), r.stderr), r.stderr
    assert [q.get("cut") for q in vtp.platform.requests(upload_path(user))] == [True]
    assert vtp.platform.call("GET", "/_control/storage/files") == []
    before.assert_config_unchanged()
    before.assert_login_works()
    before.assert_no_new_files()


def full_tmpdir(vt, mounts, tmpdir):
    mount_tmpfs(mounts, tmpdir, "128k")


# The archive is written to TMPDIR; each fault stops it there.
PACKING_FAULTS = [
    pytest.param(full_tmpdir, None, "no space left on device", id="full-disk"),
    pytest.param(None, limit_file_size(256 << 10, keep_signal=False), "file too large", id="file-size-limit"),
    pytest.param(None, limit_file_size(256 << 10, keep_signal=True), "file too large",
                 id="file-size-limit-with-its-signal"),
]


@pytest.mark.parametrize("fault, preexec, reason", PACKING_FAULTS)
def test_packing_fails_and_leaves_no_archive(vtp, tmp_path, mounts, fault, preexec, reason):
    tmpdir = own_tmpdir(vtp, tmp_path)
    platform_login(vtp)
    deploy_project(vtp)
    if fault:
        fault(vtp, mounts, tmpdir)
    before = Snapshot(vtp, tmpdir)
    r = run_vt(vtp, "deploy", preexec=preexec)
    assert r.returncode == 1, r.stdout
    expected = human_error(f"failed to create artifact: failed to create archive: write {tmpdir}/vt-deploy-RANDOM.tar.gz: "
                           f"{reason}")
    assert re.fullmatch(re.escape(expected).replace("RANDOM", "[0-9]+"), r.stderr), r.stderr
    assert vtp.platform.requests(upload_path(json.loads(unprotect(before.credentials))["token"]["userId"])) == []
    before.assert_config_unchanged()
    before.assert_login_works()
    before.assert_no_new_files()


# ---- the rollout wait ---------------------------------------------------------

def start_deploy(vt):
    return subprocess.Popen(vt_argv("deploy", "--no-auto-update"), cwd=str(vt.project), env=vt.env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(proc, timeout):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        pytest.fail(f"vt deploy still ran {timeout} s after the fault")
    return proc.returncode, out, err


def drop_during_rollout(vtp, proc):
    """Cuts every subscription socket once the app is submitted and rolling out."""
    wait_for(lambda: any(m["op"] == "create" and (m["variables"].get("object") or {}).get("id") == APP_ID
                         for m in state(vtp)["mutations"]) or proc.poll() is not None)
    assert proc.poll() is None, proc.communicate()
    vtp.platform.control("graphql/drop")


def test_websocket_dropped_during_the_rollout_wait_is_dialled_again(vtp, tmp_path):
    tmpdir = own_tmpdir(vtp, tmp_path)
    platform_login(vtp)
    deploy_project(vtp, blob=1024)
    vtp.platform.control("graphql/config", {"pending": 2.0, "syncing": 1.0})
    before = Snapshot(vtp, tmpdir)
    proc = start_deploy(vtp)
    drop_during_rollout(vtp, proc)
    code, out, err = finish(proc, 60)
    assert code == 0, out + err
    assert "Deploy complete!" in out
    assert state(vtp)["connections"] >= 2
    stored = json.loads((vtp.project / ".vt.json").read_text())
    assert stored["_app_id"] == APP_ID and stored["_project_id"] != CONFIG["_project_id"]
    before.assert_login_works()
    before.assert_no_new_files()


def test_websocket_refused_after_a_drop_ends_the_wait(vtp, tmp_path):
    tmpdir = own_tmpdir(vtp, tmp_path)
    platform_login(vtp)
    deploy_project(vtp, blob=1024)
    vtp.platform.control("graphql/config", {"pending": 30.0})
    before = Snapshot(vtp, tmpdir)
    proc = start_deploy(vtp)
    drop_during_rollout(vtp, proc)
    vtp.platform.control("graphql/config", {"refuse_init": "server shutting down"})
    code, out, err = finish(proc, 60)
    assert code == 1, out
    # The platform's reason, not a 15-minute time-out that never happened.
    assert err == human_error("❌  deployment failed: server shutting down")
    # Submitted before the wait: the record names the app, as after any submission.
    stored = json.loads((vtp.project / ".vt.json").read_text())
    assert stored["_app_id"] == APP_ID
    before.assert_login_works()
    before.assert_no_new_files()


# ---- the AI service hanging -------------------------------------------------------

def project_for_hint(vt):
    node_project(vt.project)  # no Dockerfile: the hint is asked for
    write_vt_json(vt.project)
    return {"project/Dockerfile", "project/.dockerignore"}


def project_for_scan_only(vt):
    clean_dockerfile_project(vt.project)  # its own Dockerfile: no hint, only the secret scan
    write_vt_json(vt.project)
    return set()


# The first AI exchange of the deploy hangs past its limit (30 s for the
# hint, 60 s for the secret scan); the deploy goes on without it.
AI_HANGS = [
    pytest.param(project_for_hint, 30, "[llm] enhancement failed (non-fatal): LLM request failed: Post "
                 '"{base}/ai/v1/chat/completions": context deadline exceeded (Client.Timeout exceeded while '
                 "awaiting headers)\n", id="hint"),
    pytest.param(project_for_scan_only, 60, "", id="secret-scan"),
]


@pytest.mark.parametrize("project, limit, log", AI_HANGS)
def test_ai_service_hanging_past_its_limit(vtp, tmp_path, project, limit, log):
    tmpdir = own_tmpdir(vtp, tmp_path)
    platform_login(vtp)
    made = project(vtp)
    before = Snapshot(vtp, tmpdir)
    vtp.platform.script(AI_PATH, method="POST", delay=limit + 30, json_body=reply(DEFAULT_HINT))
    started = time.monotonic()
    r = run_vt(vtp, "deploy", "--yes", "--ai-key", AI_KEY, timeout=limit + 60)
    took = time.monotonic() - started
    assert r.returncode == 0, r.stdout + r.stderr
    assert "Deploy complete!" in r.stdout
    # A log line carries the local date and time first.
    stamp = r"[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " if log else ""
    assert re.fullmatch(stamp + re.escape(log.format(base=vtp.platform.base)), r.stderr), r.stderr
    # vt gave up at its own limit, not at the service's answer.
    assert limit <= took < limit + 20, took
    assert len(vtp.platform.requests(AI_PATH)) == (2 if made else 1)
    assert json.loads((vtp.project / ".vt.json").read_text())["_app_id"] == APP_ID
    before.assert_login_works()
    before.assert_no_new_files(made)


# ---- the update download -------------------------------------------------------------

def test_update_download_into_a_full_tmpdir_keeps_the_executable(vtp, tmp_path, mounts):
    from test_update import digest, installed_copy_of_vt, release
    tmpdir = own_tmpdir(vtp, tmp_path)
    mount_tmpfs(mounts, tmpdir, "128k")
    exe = installed_copy_of_vt(tmp_path)
    before_exe = digest(exe)
    protected_login(vtp)
    before = Snapshot(vtp, tmpdir)
    release(vtp.platform, version="0.0.25", asset="#!/bin/sh\n" + "#" * (512 << 10) + "\nexit 0\n")
    r = subprocess.run(vt_argv("version", "--no-check", "--debug", exe=exe), capture_output=True, text=True,
                       cwd=str(vtp.project), env=vtp.env, timeout=60)
    # An update that fails never stops the command; --debug tells why.
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Updating from 0.0.24 to 0.0.25...\nVantora CLI v0.0.24\n\n", r.stdout
    failed = re.search(r'msg="Auto-update failed" error="update failed: secure update failed: write ' +
                       re.escape(str(tmpdir)) + r'/vt-update-[0-9]+: No space left on device"', r.stderr)
    assert failed, r.stderr
    assert digest(exe) == before_exe
    before.assert_same_login_record()
    before.assert_no_new_files()


# ---- the deploy's own .vt.json write ---------------------------------------------------

@pytest.mark.parametrize("fault, preexec, reason", CONFIG_WRITE_FAULTS[:2])
def test_deploy_whose_record_cannot_be_written(vtp, tmp_path, mounts, fault, preexec, reason):
    tmpdir = own_tmpdir(vtp, tmp_path)
    platform_login(vtp)
    deploy_project(vtp, blob=1024)
    before = Snapshot(vtp, tmpdir)
    made = fault(vtp, mounts)
    r = run_vt(vtp, "deploy", preexec=preexec)
    # The app is live; the record keeps what it had (the deploy does not
    # report a failed save), and the next deploy finds the app by its id.
    assert r.returncode == 0, r.stdout + r.stderr
    assert "Deploy complete!" in r.stdout and r.stderr == ""
    assert any(row["id"] == APP_ID and row["status"] == "synced" for row in state(vtp)["rows"])
    before.assert_config_unchanged()
    before.assert_login_works()
    before.assert_no_new_files(made)
