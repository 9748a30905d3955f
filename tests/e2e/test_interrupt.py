"""Ctrl+C and termination requests in the middle of a command: the credential
file ends protected, the deploy archive is gone, and the exit says
interrupted (the process dies by the signal, so a shell shows 130 or 143).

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

INT, TERM = signal.SIGINT, signal.SIGTERM
NO_SIGTERM = posix_only("no SIGTERM: Wine ends a Windows program on it at once, as Windows' TerminateProcess does")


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
    leftovers = [p.name for p in vtp.credential_file.parent.iterdir() if p.name != "config.json"]
    assert leftovers == []


# A second signal right behind the first must not disturb the locking;
# the run ends by the first one.
SIGNALS = [
    pytest.param([INT], id="sigint"),
    pytest.param([TERM], id="sigterm", marks=NO_SIGTERM),
    pytest.param([INT, TERM], id="sigint-then-sigterm", marks=NO_SIGTERM),
    pytest.param([INT, INT], id="sigint-twice"),
]


@pytest.mark.parametrize("signals", SIGNALS)
def test_list_waiting_for_its_first_snapshot(vtp, signals):
    login(vtp)
    # The subscription is open and the answer never comes: list sits in its wait.
    vtp.platform.control("graphql/config", {"withhold_data": True})
    proc = start(vtp, "list")
    wait_for(lambda: state(vtp)["starts"] or proc.poll() is not None)
    assert proc.poll() is None, proc.communicate()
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


@NO_SIGTERM
def test_logs_ends_on_sigterm_as_on_ctrl_c(vtp):
    user = login(vtp)
    project, app_id = str(uuid.uuid4()), str(uuid.uuid4())
    vtp.platform.control("graphql/rows", {"rows": [
        {"id": project, "user_id": user, "chart_name": "vantora-project", "values": {"name": "proj", "userId": user}},
        {"id": app_id, "user_id": user, "chart_name": "vantora-app",
         "values": {"name": "api", "projectId": project, "container": {"image": "img"}, "ports": None}}]})
    vtp.platform.control("logs/set", {"chunks": ["hello\n"], "close_when_following": True})
    proc = start(vtp, "logs", "api")
    wait_for(lambda: vtp.platform.requests("/logs") or proc.poll() is not None)
    time.sleep(0.5)
    assert proc.poll() is None, proc.communicate()
    out, err = interrupt(proc, [TERM])
    assert proc.returncode == 0
    assert out.endswith("\nhello\n")
    assert err == "\nStopped.\n"
    assert_protected(vtp)


@needs_pty
def test_ctrl_c_at_the_password_prompt(vtp):
    """The prompt turned echo off and the file was unlocked at start: both
    come back."""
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
        assert not vtp.credential_file.read_bytes().startswith(MARKER)  # unlocked while it runs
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


@pytest.mark.parametrize("signals", SIGNALS)
def test_deploy_in_the_middle_of_packing(vtp, tmp_path, signals):
    """An interrupt while the archive is half written, its compressing
    threads at work and blocks already out (or, a moment later, waiting on
    the question about a secret file packed after them) removes the archive
    all the same."""
    login(vtp)
    node_project(vtp, str(uuid.uuid4()))
    (vtp.project / "assets").mkdir()
    (vtp.project / "assets" / "blob.bin").write_bytes(os.urandom(6 << 20))
    (vtp.project / "zz.pem").write_text("not really a key\n")
    proc = start(vtp, "deploy", stdin=subprocess.PIPE)
    proc.stdin.write(b"y\n")  # the scan's warning; the question about zz.pem stays open
    proc.stdin.flush()
    # Several blocks of the blob are written before the question.
    wait_for(lambda: any(p.stat().st_size > (1 << 20) for p in tmp_path.glob("vt-deploy-*")) or
             proc.poll() is not None, timeout=60)
    assert proc.poll() is None, proc.communicate()
    interrupt(proc, signals)
    assert proc.returncode == died_by(signals[0])
    assert_protected(vtp)
    assert list(tmp_path.glob("vt-deploy-*")) == []
