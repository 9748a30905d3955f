"""A server that answers without measure costs vt no more than a bounded
read: every answer vt reads as a document (auth, GraphQL over HTTP, the AI
service) fails with a clear error past 1 MiB, an error answer (auth, upload,
AI, logs, sign-out) is read up to 1 MiB and quoted in part, and the
transfer stops there. Each case is answered with a padded body of 96 MiB;
vt's peak memory stays under 64 MiB and its message says what happened."""
import json
import os
import subprocess

import pytest

from conftest import UNDER_WINE, as_written, vt_argv
from fake_platform.services.ai import AI_KEY, DEFAULT_HINT, PATH as AI_PATH, reply
from resource_helpers import add_rows, app_row, login, project_row
from test_faults import APP_ID, deploy_project, project_for_hint, upload_path

PAD = 96 << 20
PEAK_LIMIT_KIB = 64 << 10
CUT = "... (truncated)"
TOO_LARGE = "answer body larger than 1 MiB"


def quoted(text):
    """The first 4 KiB of a long quoted text, marked as cut (ASCII here)."""
    return text[:4096] + CUT


# Linux keeps a process's peak memory across exec, so a child forked straight
# from this (large) test process would report the test's peak. A small
# interpreter starts vt instead and reports vt's own peak from wait4.
MEASURE = """
import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
"""


def measured(vt, *args, timeout=120):
    """vt with the padded answer scripted: (exit code, stdout, stderr, peak
    resident memory in KiB, or None where it cannot be told)."""
    argv = vt_argv(*args, "--no-auto-update")
    peak_file = vt.home / "peak-kib"
    if not UNDER_WINE:  # under Wine the figure would be Wine's loader's
        argv = ["/usr/bin/python3", "-c", MEASURE, str(peak_file), os.path.abspath(argv[0]), *argv[1:]]
    try:
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, cwd=str(vt.project), env=vt.env,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"vt {' '.join(args)} still ran after {timeout} s")
    peak = int(peak_file.read_text()) if peak_file.exists() else None
    return r.returncode, as_written(r.stdout), as_written(r.stderr), peak


def json_error(stderr):
    return json.loads(stderr.strip().splitlines()[-1])["error"]


# ---- the routes, each answered without measure --------------------------------

PROJECT_ID = "00000000-0000-4000-8000-000000000001"


def app_on_platform(vtp):
    """A logged-in user with the app "web" in the project "proj"."""
    user = login(vtp)
    add_rows(vtp, [project_row(user, PROJECT_ID, "proj"), app_row(user, APP_ID, "web", PROJECT_ID)])

def login_refused(vtp):
    body = json.dumps({"status": 401, "error": "invalid-email-password", "message": "Incorrect email or password"})
    vtp.platform.script("/auth/signin/email-password", status=401, body=body, pad=PAD, pad_char="x")
    r = measured(vtp, "login", "--email", "dev@example.com", "--password", "s3cret-pass", "--json")
    expected = ("login failed: sign in request failed: failed to decode response: request failed with status 401: " +
                quoted(body + "x" * 4096))
    return r, lambda code, out, err: code == 1 and json_error(err) == expected


def login_answer_padded(vtp):
    from auth_helpers import create_user
    create_user(vtp.platform)
    session = vtp.platform.control("auth/session", {"email": "dev@example.com"})
    vtp.platform.script("/auth/signin/email-password", json_body={"session": session, "mfa": None}, pad=PAD)
    r = measured(vtp, "login", "--email", "dev@example.com", "--password", "s3cret-pass", "--json")
    expected = "login failed: sign in request failed: failed to decode response: failed to read body: " + TOO_LARGE
    return r, lambda code, out, err: code == 1 and json_error(err) == expected


def refresh_answer_padded(vtp):
    login(vtp)
    session = vtp.platform.control("auth/session", {"email": "dev@example.com"})
    vtp.platform.script("/auth/token", json_body=session, pad=PAD, times=None)
    r = measured(vtp, "whoami", "--json")
    expected = "failed to get user: token refresh failed for user info: token expired"
    return r, lambda code, out, err: code == 1 and json_error(err) == expected


def mutation_answer_padded(vtp):
    app_on_platform(vtp)
    vtp.platform.script("/v1/graphql", method="POST", json_body={"data": {}}, pad=PAD)
    r = measured(vtp, "delete", "apps", "web", "--force", "--json")
    return r, lambda code, out, err: code == 1 and json_error(err).endswith("failed to execute mutation: " + TOO_LARGE)


def mutation_error_long(vtp):
    app_on_platform(vtp)
    message = "m" * (900 << 10)  # within the document's bound, far past a quote's
    vtp.platform.script("/v1/graphql", method="POST", json_body={"errors": [{"message": message}]})
    r = measured(vtp, "delete", "apps", "web", "--force", "--json")
    return r, lambda code, out, err: code == 1 and json_error(err).endswith(": " + quoted(message))


def upload_refused(vtp):
    user = login(vtp)
    deploy_project(vtp, blob=1024)
    vtp.platform.script(upload_path(user), method="PUT", status=500, pad=PAD, pad_char="x")
    r = measured(vtp, "deploy", "--yes", "--json")
    expected = "upload failed: upload failed (HTTP 500): " + quoted("x" * 8192)
    return r, lambda code, out, err: code == 1 and json_error(err) == expected


def ai_hint_refused(vtp):
    login(vtp)
    project_for_hint(vtp)
    vtp.platform.script(AI_PATH, method="POST", status=500, pad=PAD, pad_char="x")
    r = measured(vtp, "deploy", "--yes", "--ai-key", AI_KEY)
    line = "[llm] enhancement failed (non-fatal): LLM API returned status 500: " + quoted("x" * 8192) + "\n"
    return r, lambda code, out, err: code == 0 and err.endswith(line) and len(err) < 8192


def ai_hint_padded(vtp):
    login(vtp)
    project_for_hint(vtp)
    vtp.platform.script(AI_PATH, method="POST", json_body=reply(DEFAULT_HINT), pad=PAD)
    r = measured(vtp, "deploy", "--yes", "--ai-key", AI_KEY)
    line = "[llm] enhancement failed (non-fatal): LLM request failed: " + TOO_LARGE + "\n"
    return r, lambda code, out, err: code == 0 and err.endswith(line)


def logs_refused(vtp):
    app_on_platform(vtp)
    vtp.platform.script("/logs", method="POST", status=500, pad=PAD, pad_char="x")
    r = measured(vtp, "logs", "web", "--no-follow", "--json")
    expected = "logs request failed (HTTP 500): " + quoted("x" * 8192)
    return r, lambda code, out, err: code == 1 and json_error(err) == expected


def signout_refused(vtp):
    login(vtp)
    vtp.platform.script("/auth/signout", status=503, pad=PAD, pad_char="x")
    r = measured(vtp, "logout", "--json")
    expected = "logout failed (HTTP 503): " + quoted("x" * 8192)
    return r, lambda code, out, err: code == 1 and json_error(err) == expected


ROUTES = [
    pytest.param(login_refused, id="sign-in-refused"),
    pytest.param(login_answer_padded, id="sign-in-answer"),
    pytest.param(refresh_answer_padded, id="token-refresh-answer"),
    pytest.param(mutation_answer_padded, id="graphql-mutation-answer"),
    pytest.param(mutation_error_long, id="graphql-error-message"),
    pytest.param(upload_refused, id="upload-refused"),
    pytest.param(ai_hint_refused, id="ai-refused"),
    pytest.param(ai_hint_padded, id="ai-answer"),
    pytest.param(logs_refused, id="logs-refused"),
    pytest.param(signout_refused, id="sign-out-refused"),
]


@pytest.mark.parametrize("route", ROUTES)
def test_an_answer_without_measure_is_bounded(vtp, route):
    (code, out, err, peak), judged = route(vtp)
    assert judged(code, out, err), (code, out[-2000:], err[-2000:])
    if peak is not None:
        assert peak < PEAK_LIMIT_KIB, f"peak memory {peak} KiB"
