"""`vt logs`: resolving the app, the request sent, the lines printed, Ctrl+C."""
import json
import os
import signal
import subprocess
import time
import uuid

import pytest

from conftest import as_written, vt_argv
from resource_helpers import add_rows, app_row, login, project_row, write_config

RULE = "─" * 60


def set_stream(vtp, **plan):
    vtp.platform.control("logs/set", plan)


def sent(vtp):
    reqs = vtp.platform.requests("/logs")
    assert reqs, "no log request was made"
    return json.loads(reqs[-1]["body"]), reqs[-1]["headers"]


@pytest.fixture
def app(vtp):
    user = login(vtp)
    project, app_id = str(uuid.uuid4()), str(uuid.uuid4())
    add_rows(vtp, [project_row(user, project, "proj"), app_row(user, app_id, "My-Api", project)])
    return {"user": user, "project": project, "id": app_id}


def run_raw(vtp, *args):
    """Like vtp.run, but bytes in and out (no newline translation)."""
    return subprocess.run(vt_argv(*args, "--no-auto-update"), capture_output=True,
                          cwd=str(vtp.project), env=vtp.env, timeout=60)


def error_of(stderr):
    """The JSON error object: the last line (the credential manager may log before it)."""
    return json.loads(stderr.strip().splitlines()[-1])


def test_by_name_sends_request_and_prints_lines(vtp, app):
    set_stream(vtp, chunks=["first\n", "\n", "sec", "ond\r\n", "third"])
    r = run_raw(vtp, "logs", "my-api", "--no-follow", "-n", "0")
    assert r.returncode == 0, r.stderr
    body, headers = sent(vtp)
    # Members in this order, the tail sent unchanged.
    assert list(body) == ["projectId", "appId", "follow", "previous", "tailLines"]
    assert body == {"projectId": app["project"], "appId": app["id"], "follow": False,
                    "previous": False, "tailLines": 0}
    assert headers["Authorization"].startswith("Bearer ")
    assert headers["Content-Type"] == "application/json"
    assert headers["Accept"] == "application/json"
    banner = f"  ℹ️   Streaming logs for app {app['id'][:8]}...\n{RULE}\n"
    # The last line has no line feed and is printed all the same.
    assert r.stdout.decode() == banner + "first\nsecond\r\nthird\n"


def test_by_uuid_and_json_mode_prints_only_lines(vtp, app):
    set_stream(vtp, chunks=["a\nb\n"])
    r = vtp.run("logs", app["id"].upper(), "--no-follow", "--previous", "--json")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "a\nb\n"
    body, _ = sent(vtp)
    assert body["previous"] is True and body["tailLines"] == 100


@pytest.mark.parametrize("arg,expected", [
    ("project", "app not found: resource is not the expected type: {project}"),
    ("unknown", "app not found: resource not found: {unknown}"),
])
def test_uuid_that_is_not_an_app(vtp, app, arg, expected):
    target = app["project"] if arg == "project" else str(uuid.uuid4())
    r = vtp.run("logs", target, "--no-follow", "--json")
    assert r.returncode == 1
    assert error_of(r.stderr) == {"error": expected.format(project=target, unknown=target)}


def test_from_local_config_without_project_id_sends_nil(vtp, app):
    write_config(vtp, _app_id=app["id"])
    set_stream(vtp, chunks=["x\n"])
    r = vtp.run("logs", "--no-follow")
    assert r.returncode == 0, r.stderr
    body, _ = sent(vtp)
    assert body["appId"] == app["id"]
    assert body["projectId"] == "00000000-0000-0000-0000-000000000000"


@pytest.mark.parametrize("config,message", [
    (None, "no .vt.json found — run 'vt deploy' first, or specify an app name: vt logs my-app"),
    ('{"app": "web"}', "invalid config — run 'vt deploy' first"),
    ('{"_app_id": 5}', "invalid config — run 'vt deploy' first"),
])
def test_local_config_errors(vtp, config, message):
    if config is not None:
        (vtp.project / ".vt.json").write_text(config)
    r = vtp.run("logs", "--json")
    assert r.returncode == 1
    assert error_of(r.stderr) == {"error": message}


def test_not_logged_in(vtp):
    write_config(vtp, _app_id=str(uuid.uuid4()))
    r = vtp.run("logs", "--no-follow", "--json")
    assert r.returncode == 1
    assert error_of(r.stderr) == {"error": "authentication required — run 'vt login' first"}


def test_http_error_shows_status_and_body(vtp, app):
    set_stream(vtp, status=401, body="unauthorized")
    r = vtp.run("logs", "my-api", "--no-follow", "--json")
    assert r.returncode == 1
    assert error_of(r.stderr) == {"error": "logs request failed (HTTP 401): unauthorized"}


def test_http_error_body_is_quoted_in_part(vtp, app):
    # Following: the answer is not the stream, so only its first MiB is read and its start quoted.
    mib = "e" * (1 << 20)
    set_stream(vtp, status=503, body=mib + "x" * (2 << 20))
    r = vtp.run("logs", "my-api", "--json")
    assert r.returncode == 1
    assert error_of(r.stderr) == {"error": "logs request failed (HTTP 503): " + "e" * 4096 + "... (truncated)"}


def test_follow_flags(vtp, app):
    set_stream(vtp, chunks=["x\n"])
    r = vtp.run("logs", "my-api", "--follow", "--no-follow")
    assert r.returncode == 0, r.stderr
    assert sent(vtp)[0]["follow"] is False
    assert "(Press Ctrl+C to stop)" not in r.stdout


def test_ctrl_c_stops_following_and_protects_credentials(vtp, app):
    set_stream(vtp, chunks=["hello\n"], close_when_following=True)
    env = dict(vtp.env)
    # Under Wine the SIGINT arrives as the console's Ctrl+C event.
    proc = subprocess.Popen(vt_argv("logs", "my-api", "--no-auto-update"), cwd=str(vtp.project), env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.time() + 20
        while time.time() < deadline and not vtp.platform.requests("/logs"):
            time.sleep(0.05)
        time.sleep(1.0)  # the server has closed the stream; vt keeps following
        assert proc.poll() is None
        proc.send_signal(signal.SIGINT)
        out, err = map(as_written, proc.communicate(timeout=10))
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 0
    assert "(Press Ctrl+C to stop)" in out
    assert out.endswith(RULE + "\nhello\n")
    assert err == "\nStopped.\n"
    assert vtp.credential_file.read_bytes().startswith(b"VT_ENC:")
