"""Ctrl+C, termination requests, a closed terminal and a closed output pipe in
the middle of a command: the credential file is protected throughout, the
deploy archive is gone, and the exit says interrupted (the process dies by
the signal, so a shell shows 130, 143, 129 or 141). Ends that run none of
vt's code (a kill, an abort) leave the credential file protected too.

Under Wine a SIGINT reaches vt.exe as the console's Ctrl+C event, and the
run ends with the status Windows gives it; Windows has no SIGTERM to send."""
import json
import os
import pty
import signal
import subprocess
import termios
import time
import uuid

import pytest

from auth_helpers import MARKER, protect, stored_login
from conftest import ASSET_NAME, CTRL_C_EXIT, as_written, needs_pty, posix_only, vt_argv
from resource_helpers import login, state, wait_for
from test_update import installed_copy_of_vt, release

INT, TERM, HUP = signal.SIGINT, signal.SIGTERM, signal.SIGHUP
NO_SIGTERM = posix_only("no SIGTERM: Wine ends a Windows program on it at once, as Windows' TerminateProcess does")
NO_SIGHUP = posix_only("no SIGHUP: a Windows console's close event is not something a test can send")


def died_by(sig):
    """The exit status of a run that the interrupt `sig` ended."""
    return CTRL_C_EXIT if sig == INT else -sig


def start(vtp, *args, stdin=subprocess.DEVNULL):
    return subprocess.Popen(vt_argv(*args, "--no-auto-update"), cwd=str(vtp.project), env=vtp.env,
                            stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def interrupt(proc, signals, gap=0.0):
    """Send the signals and collect the run; a run that outlives them is killed."""
    try:
        for i, sig in enumerate(signals):
            if i:
                time.sleep(gap)
            proc.send_signal(sig)
        out, err = proc.communicate(timeout=15)
        out, err = as_written(out), as_written(err)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    return out, err


def assert_protected(vtp):
    data = vtp.credential_file.read_bytes()
    assert data.startswith(MARKER), "the credential file was left in plain form"
    assert stored_login(vtp)["token"]["accessToken"]  # still this machine's login, intact
    # The lock file of token refreshes stays (empty); nothing else may.
    leftovers = [p.name for p in vtp.credential_file.parent.iterdir() if p.name not in ("config.json", "config.json.lock")]
    assert leftovers == []


# A second signal right behind the first must not disturb the locking;
# the run ends by the first one.
SIGNALS = [
    pytest.param([INT], id="sigint"),
    pytest.param([TERM], id="sigterm", marks=NO_SIGTERM),
    pytest.param([INT, TERM], id="sigint-then-sigterm", marks=NO_SIGTERM),
    pytest.param([INT, INT], id="sigint-twice"),
    pytest.param([HUP], id="sighup", marks=NO_SIGHUP),
]


def list_waiting(vtp):
    """`vt list` of a logged-in user, sitting in its wait: the subscription is
    open and the answer never comes."""
    login(vtp)
    vtp.platform.control("graphql/config", {"withhold_data": True})
    proc = start(vtp, "list")
    wait_for(lambda: state(vtp)["starts"] or proc.poll() is not None)
    assert proc.poll() is None, proc.communicate()
    return proc


@pytest.mark.parametrize("signals", SIGNALS)
def test_list_waiting_for_its_first_snapshot(vtp, signals):
    proc = list_waiting(vtp)
    interrupt(proc, signals)
    assert proc.returncode == died_by(signals[0])
    assert_protected(vtp)


def node_project(vtp, app_id):
    (vtp.project / "package.json").write_text(json.dumps({"name": "web", "scripts": {"start": "node server.js"}}))
    (vtp.project / "server.js").write_text("require('http').createServer((q, s) => s.end('hi')).listen(3000);\n")
    # A known app id, so that the upload's address is known before the run.
    (vtp.project / ".vt.json").write_text(json.dumps(
        {"app": "web", "project": "proj", "port": 3000, "resourceTier": "t1", "_app_id": app_id}))


@pytest.mark.parametrize("signals", SIGNALS)
def test_deploy_waiting_for_its_upload(vtp, tmp_path, signals):
    user = login(vtp)
    app_id = str(uuid.uuid4())
    node_project(vtp, app_id)
    upload = f"/files/{user}/{app_id}.tar.gz"
    vtp.platform.script(upload, method="POST", delay=60, passthrough=True)
    proc = start(vtp, "deploy", stdin=subprocess.PIPE)
    proc.stdin.write(b"y\ny\ny\n")
    proc.stdin.close()
    proc.stdin = None  # answered: communicate() has nothing more to send
    # The whole archive has arrived; vt waits for the answer.
    wait_for(lambda: vtp.platform.requests(upload) or proc.poll() is not None, timeout=60)
    assert proc.poll() is None, proc.communicate()
    assert list(tmp_path.glob("vt-deploy-*")), "the archive should exist while the upload runs"
    interrupt(proc, signals)
    assert proc.returncode == died_by(signals[0])
    assert_protected(vtp)
    assert list(tmp_path.glob("vt-deploy-*")) == []


def following_logs(vtp, chunks, close=True):
    """`vt logs api` following a stream of `chunks`, once it has them."""
    user = login(vtp)
    project, app_id = str(uuid.uuid4()), str(uuid.uuid4())
    vtp.platform.control("graphql/rows", {"rows": [
        {"id": project, "user_id": user, "chart_name": "vantora-project", "values": {"name": "proj", "userId": user}},
        {"id": app_id, "user_id": user, "chart_name": "vantora-app",
         "values": {"name": "api", "projectId": project, "container": {"image": "img"}, "ports": None}}]})
    vtp.platform.control("logs/set", {"chunks": chunks, "close_when_following": close})
    proc = start(vtp, "logs", "api")
    wait_for(lambda: vtp.platform.requests("/logs") or proc.poll() is not None)
    time.sleep(0.5)
    assert proc.poll() is None, proc.communicate()
    return proc


@NO_SIGTERM
def test_logs_ends_on_sigterm_as_on_ctrl_c(vtp):
    proc = following_logs(vtp, ["hello\n"])
    out, err = interrupt(proc, [TERM])
    assert proc.returncode == 0
    assert out.endswith("\nhello\n")
    assert err == "\nStopped.\n"
    assert_protected(vtp)


@NO_SIGHUP
def test_logs_ends_quietly_when_its_terminal_closes(vtp):
    proc = following_logs(vtp, ["hello\n"])
    out, err = interrupt(proc, [HUP])
    assert proc.returncode == -HUP
    assert out.endswith("\nhello\n")
    assert err == ""  # nobody is there to read a "Stopped."
    assert_protected(vtp)


@posix_only("a pipe's lost reader shows to vt.exe only at its next write")
@pytest.mark.parametrize("close", [True, False], ids=["stream-ended", "stream-open"])
def test_logs_ends_at_once_when_its_reader_goes(vtp, close):
    """`vt logs api | head -n1`: the first line read, the reader gone, and an
    app that prints nothing more."""
    proc = following_logs(vtp, ["first\n", "second\n"], close=close)
    lines = [proc.stdout.readline() for _ in range(4)]  # the banner's three, then the first
    assert lines[-1] == b"first\n", lines
    proc.stdout.close()
    proc.stdout = None
    try:
        proc.wait(timeout=5)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == -signal.SIGPIPE
    assert proc.stderr.read() == b""
    assert_protected(vtp)


@posix_only("Wine's loader, not vt.exe, is the process a test can kill")
@pytest.mark.parametrize("sig", [signal.SIGKILL, signal.SIGABRT], ids=["sigkill", "abort"])
def test_an_end_that_runs_no_code_of_vt_leaves_the_file_protected(vtp, sig):
    proc = list_waiting(vtp)
    interrupt(proc, [sig])
    assert proc.returncode == -sig
    assert_protected(vtp)


@needs_pty
def test_ctrl_c_at_the_password_prompt(vtp):
    """The prompt turned echo off: it comes back, and the file, protected
    throughout, is as it was."""
    vtp.credential_file.parent.mkdir(parents=True)
    record = {"token": {"accessToken": "at-old", "refreshToken": "rt-old", "expiresAt": "0001-01-01T00:00:00Z",
                        "userId": str(uuid.uuid4())}}
    vtp.credential_file.write_bytes(protect(json.dumps(record, indent=2).encode()))
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen(vt_argv("login", "--email", "dev@example.com", "--no-auto-update"),
                                cwd=str(vtp.project), env=vtp.env, stdin=slave, stdout=slave, stderr=slave)
        deadline = time.time() + 20
        while time.time() < deadline and termios.tcgetattr(slave)[3] & termios.ECHO and proc.poll() is None:
            time.sleep(0.02)
        assert not termios.tcgetattr(slave)[3] & termios.ECHO, "vt never reached its password prompt"
        assert vtp.credential_file.read_bytes().startswith(MARKER)  # never plain, not while it runs
        time.sleep(0.1)  # into its read
        proc.send_signal(INT)
        proc.wait(timeout=15)
        assert proc.returncode == died_by(INT)
        assert termios.tcgetattr(slave)[3] & termios.ECHO
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
        os.close(slave)
    assert stored_login(vtp) == record


def test_update_download_leaves_no_temporary_file(vtp, tmp_path):
    login(vtp)
    release(vtp.platform, version="0.0.25", asset="#!/bin/sh\nexit 0\n")
    vtp.platform.script("/releases/" + ASSET_NAME, method="GET", delay=60, passthrough=True)
    # A private copy: should the interrupt fail, the download must not replace the build's vt.
    exe = installed_copy_of_vt(tmp_path)
    proc = subprocess.Popen(vt_argv("version", "--no-check", exe=exe), cwd=str(vtp.project), env=vtp.env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wait_for(lambda: vtp.platform.requests("/releases/" + ASSET_NAME) or proc.poll() is not None, timeout=30)
    assert proc.poll() is None, proc.communicate()
    assert list(tmp_path.glob("vt-update-*")), "the download's file should exist while it runs"
    interrupt(proc, [INT])
    assert proc.returncode == died_by(INT)
    assert list(tmp_path.glob("vt-update-*")) == []
    assert_protected(vtp)


def archive_sizes(tmp_path):
    sizes = []
    for p in tmp_path.glob("vt-deploy-*"):
        try:
            sizes.append(p.stat().st_size)
        except FileNotFoundError:  # removed between the listing and the look
            pass
    return sizes


@posix_only("a run stopped on the spot: Windows has no SIGSTOP")
@pytest.mark.parametrize("signals", SIGNALS)
def test_deploy_in_the_middle_of_packing(vtp, tmp_path, signals):
    """An interrupt while the archive is half written, its compressing
    threads at work and blocks already out, removes the archive all the
    same. The run is stopped there (packing asks nothing, so nothing else
    holds it still) and continued right behind the signals."""
    login(vtp)
    node_project(vtp, str(uuid.uuid4()))
    blob = 48 << 20
    (vtp.project / "assets").mkdir()
    (vtp.project / "assets" / "blob.bin").write_bytes(os.urandom(blob))
    proc = start(vtp, "deploy", "--yes")
    deadline = time.time() + 60
    while proc.poll() is None and time.time() < deadline:
        if any(size >= 1 << 20 for size in archive_sizes(tmp_path)):
            proc.send_signal(signal.SIGSTOP)
            break
        time.sleep(0.001)
    assert proc.poll() is None, proc.communicate()
    sizes = archive_sizes(tmp_path)
    assert len(sizes) == 1 and sizes[0] < blob, sizes  # several blocks out, more to come
    interrupt(proc, [*signals, signal.SIGCONT])
    assert proc.returncode == died_by(signals[0])
    assert_protected(vtp)
    assert list(tmp_path.glob("vt-deploy-*")) == []


@pytest.mark.parametrize("signals", SIGNALS)
def test_deploy_waiting_on_a_sensitive_file_question(vtp, tmp_path, signals):
    """The question about a secret file comes before anything is written or
    packed: an interrupt there leaves neither an archive nor a recipe."""
    login(vtp)
    node_project(vtp, str(uuid.uuid4()))
    (vtp.project / "zz.pem").write_text("not really a key\n")
    proc = start(vtp, "deploy", "--yes", stdin=subprocess.PIPE)
    question = "This file is not in .dockerignore and will be deployed. Do you want to continue?".encode()
    os.set_blocking(proc.stdout.fileno(), False)
    seen = b""
    deadline = time.time() + 60
    while question not in seen and proc.poll() is None and time.time() < deadline:
        seen += proc.stdout.read() or b""
        time.sleep(0.01)
    assert question in seen and proc.poll() is None, seen
    os.set_blocking(proc.stdout.fileno(), True)
    # Standard input stays open until the run has ended: an end of input
    # would answer the question and race the signal.
    held, proc.stdin = proc.stdin, None
    try:
        interrupt(proc, signals)
    finally:
        held.close()
    assert proc.returncode == died_by(signals[0])
    assert_protected(vtp)
    assert list(tmp_path.glob("vt-deploy-*")) == []
    assert not (vtp.project / "Dockerfile").exists()
