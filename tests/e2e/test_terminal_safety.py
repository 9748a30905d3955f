"""Text from the platform or from the AI service cannot drive the terminal:
log lines, error bodies, resource rows and AI replies show their control
characters escaped (\\x1b, \\a, \\r, \\u009b ...). Log lines keep their colour
on a terminal and stay byte for byte anywhere else; JSON stays the encoder's."""
import json
import subprocess
import uuid

import pytest

from conftest import vt_argv
from terminal import run_on_pty
from fake_platform.services.ai import AI_KEY, PATH as AI_PATH, reply
from resource_helpers import add_rows, app_row, app_url, integration_row, login, project_row, write_config
from test_deploy import node_project

RULE = "─" * 60

# What a hostile server or log writer might send, and how it must show.
TITLE = "\x1b]0;pwned\x07"
TITLE_SHOWN = "\\x1b]0;pwned\\a"
CLEAR = "\x1b[2J\x1b[H"
CLEAR_SHOWN = "\\x1b[2J\\x1b[H"
CLIPBOARD = "\x1b]52;c;ZWNobyBoaQ==\x07"
CLIPBOARD_SHOWN = "\\x1b]52;c;ZWNobyBoaQ==\\a"


def run_on_terminal(vtp, *args, timeout=60):
    """vt with a pseudo-terminal as standard output, in raw output mode so the
    bytes read are the bytes written (no LF -> CR LF). (exit code, stdout
    bytes, stderr text)."""
    code, out, err = run_on_pty(vt_argv(*args, "--no-auto-update"), dict(vtp.env, TERM="xterm"),
                                cwd=str(vtp.project), raw_output=True, stderr_on_pty=False, timeout=timeout)
    return code, out, err.decode()


def run_bytes(vtp, *args):
    """vt with pipes, bytes out."""
    return subprocess.run(vt_argv(*args, "--no-auto-update"), capture_output=True, cwd=str(vtp.project),
                          env=vtp.env, timeout=60)


def raw(data):
    """Bytes as a chunk for the fake log service (lone surrogates carry non-UTF-8 bytes)."""
    return data.decode("utf-8", "surrogateescape")


@pytest.fixture
def app(vtp):
    user = login(vtp)
    project, app_id = str(uuid.uuid4()), str(uuid.uuid4())
    add_rows(vtp, [project_row(user, project, "proj"), app_row(user, app_id, "api", project)])
    return app_id


def log_lines(out):
    """What follows the banner's rule."""
    marker = (RULE + "\n").encode()
    assert marker in out, out
    return out.split(marker, 1)[1]


# ---- vt logs ------------------------------------------------------------------

# (chunks as sent, what a terminal gets)
HOSTILE_LOG = [
    ("\x1b[1;31mERROR\x1b[0m plain\n", b"\x1b[1;31mERROR\x1b[0m plain\n"),
    (f"title {TITLE} clear {CLEAR} clip {CLIPBOARD}\n",
     f"title {TITLE_SHOWN} clear {CLEAR_SHOWN} clip {CLIPBOARD_SHOWN}\n".encode()),
    ("progress 50%\rDONE, bell\x07, del\x7f\n", b"progress 50%\\rDONE, bell\\a, del\\x7f\n"),
    ("csi \u009b2J nel \u0085 caf\u00e9 \u20ac\n", "csi \\u009b2J nel \\u0085 caf\u00e9 \u20ac\n".encode()),
    ("windows line\r\n", b"windows line\n"),
    ("split \x1b[3", b""),
    ("2mgreen\x1b[0m \x1b", b""),
    ("[0m\n", b"split \x1b[32mgreen\x1b[0m \x1b[0m\n"),
    (raw(b"stray \x9b byte, bad \xff utf-8\n"), b"stray \\x9b byte, bad \xff utf-8\n"),
]


def test_logs_on_a_terminal_keep_colour_and_show_every_other_control(vtp, app):
    vtp.platform.control("logs/set", {"chunks": [c for c, _ in HOSTILE_LOG], "chunk_delay": 0.02})
    code, out, err = run_on_terminal(vtp, "logs", "api", "--no-follow")
    assert code == 0, err
    assert log_lines(out) == b"".join(shown for _, shown in HOSTILE_LOG)


def test_logs_elsewhere_are_copied_byte_for_byte(vtp, app):
    chunks = [c for c, _ in HOSTILE_LOG]
    vtp.platform.control("logs/set", {"chunks": chunks})
    r = run_bytes(vtp, "logs", "api", "--no-follow")
    assert r.returncode == 0, r.stderr
    sent = "".join(chunks).encode("utf-8", "surrogateescape")
    assert log_lines(r.stdout) == sent


def test_long_line_on_a_terminal_is_cleaned_wherever_it_is_cut(vtp, app):
    # Over 1 MiB, so the line reaches the screen in pieces cut at arbitrary
    # places: through colour sequences, characters and escapes alike.
    unit = "\x1b[31m\u00e9\u20ac\x1b[0m\x1b]0;t\x07"
    shown = "\x1b[31m\u00e9\u20ac\x1b[0m\\x1b]0;t\\a".encode()
    count = (3 << 20) // len(unit.encode())
    vtp.platform.control("logs/set", {"chunks": [unit * count + "\n", "after\n"]})
    code, out, err = run_on_terminal(vtp, "logs", "api", "--no-follow", timeout=120)
    assert code == 0, err
    lines = log_lines(out)
    assert lines == shown * count + b"\nafter\n"


# ---- error reports ------------------------------------------------------------

def test_error_body_is_shown_escaped_and_json_is_unchanged(vtp, app):
    body = f"{TITLE}{CLEAR}down\rOK\r\n"
    vtp.platform.control("logs/set", {"status": 500, "body": body})
    r = run_bytes(vtp, "logs", "api", "--no-follow")
    assert r.returncode == 1
    assert r.stderr.decode().endswith(
        f"\n  ❌  Error: logs request failed (HTTP 500): {TITLE_SHOWN}{CLEAR_SHOWN}down\\rOK\n\n")

    r = vtp.run("logs", "api", "--no-follow", "--json")
    assert r.returncode == 1
    assert json.loads(r.stderr.strip().splitlines()[-1]) == {
        "error": "logs request failed (HTTP 500): " + body.strip()}


# ---- list and info ------------------------------------------------------------

APP, PROJECT, INTEGRATION = (str(uuid.UUID(int=n)) for n in (1, 2, 3))
NAME = "web\x1b]0;pwned\x07"
NAME_SHOWN = "web\\x1b]0;pwned\\a"
STATUS = "\x1b[2Jfailed"
STATUS_SHOWN = "\\x1b[2Jfailed"
MESSAGE = "crashed\rall good \u009b2J"
MESSAGE_SHOWN = "crashed\\rall good \\u009b2J"
CREATED = "2024-01-01T00:00:00Z\x1b[8m"


@pytest.fixture
def hostile_rows(vtp):
    user = login(vtp)
    a = app_row(user, APP, NAME, PROJECT, status=STATUS, publicAccess={"enabled": True, "domain": ""})
    a.update(message=MESSAGE, created_at=CREATED)
    add_rows(vtp, [a, project_row(user, PROJECT, "proj" + CLIPBOARD),
                   integration_row(user, INTEGRATION, provider="git\rhub")])


def test_list_shows_platform_texts_escaped(vtp, hostile_rows):
    r = run_bytes(vtp, "list")
    assert r.returncode == 0, r.stderr
    out = r.stdout.decode()
    project_shown, provider_shown = "proj" + CLIPBOARD_SHOWN, "git\\rhub"
    # Padded as shown: the escaped form counts.
    assert f"  [app] {STATUS_SHOWN}{NAME_SHOWN:<25} {app_url(NAME, APP)}\n" in out
    assert f"  [proj]synced  {project_shown:<25}\n" in out
    assert f"  [int] synced  {provider_shown:<25}\n" in out
    for control in (b"\x1b", b"\x07", b"\r", b"\xc2\x9b"):
        assert control not in r.stdout


def test_info_shows_platform_texts_escaped(vtp, hostile_rows):
    write_config(vtp, _app_id=APP, app="web")
    r = run_bytes(vtp, "info")
    assert r.returncode == 0, r.stderr
    out = r.stdout.decode()
    for line in (f"  Status:     {STATUS_SHOWN}\n", f"  Message:    {MESSAGE_SHOWN}\n",
                 "  Created:    2024-01-01T00:00:00Z\\x1b[8m\n", f"  Name:       {NAME_SHOWN}\n",
                 f"  URL:        {app_url(NAME, APP)}\n"):
        assert line in out
    for control in (b"\x1b", b"\x07", b"\r", b"\xc2\x9b"):
        assert control not in r.stdout


def test_list_and_info_json_keep_the_texts(vtp, hostile_rows):
    r = vtp.run("list", "--json")
    assert r.returncode == 0, r.stderr
    rows = {row["id"]: row for row in json.loads(r.stdout)}
    assert rows[APP]["name"] == NAME and rows[APP]["status"] == STATUS
    assert rows[INTEGRATION]["name"] == "git\rhub"
    r = vtp.run("info", "--id", APP)
    assert r.returncode == 0, r.stderr
    doc = json.loads(r.stdout)
    assert (doc["values"]["name"], doc["status"], doc["message"], doc["created_at"]) == (
        NAME, STATUS, MESSAGE, CREATED)


# ---- AI replies during deploy ----------------------------------------------

SECRET = f"server.js: key {CLIPBOARD} found"
SECRET_LINE = f"  ⚠️  🔍 [CWE-693] AI detected hardcoded secret: server.js: key {CLIPBOARD_SHOWN} found\n"


@pytest.mark.parametrize("hint, stdout_line, stderr_line", [
    pytest.param({"json_body": reply(json.dumps({"port": 9000, "buildCommand": "npm run build" + CLEAR,
                                                 "explanation": "guess" + TITLE}))},
                 f"  ℹ️   🤖 AI refined: port 8080→9000, build: npm run build{CLEAR_SHOWN}\n",
                 f"[llm] suggestion: guess{TITLE_SHOWN}\n", id="hint"),
    pytest.param({"status": 500, "body": "model overloaded" + CLEAR}, None,
                 f"[llm] enhancement failed (non-fatal): LLM API returned status 500: model overloaded{CLEAR_SHOWN}\n",
                 id="status-500"),
    pytest.param({"json_body": {"error": {"message": "rate\rlimited"}}}, None,
                 "[llm] enhancement failed (non-fatal): LLM API error: rate\\rlimited\n", id="error-object"),
])
def test_ai_replies_are_shown_escaped(vtp, hint, stdout_line, stderr_line):
    login(vtp)
    node_project(vtp.project)
    write_config(vtp, app="web", project="proj", port=3000)
    vtp.platform.script(AI_PATH, method="POST", **hint)
    vtp.platform.script(AI_PATH, method="POST", json_body=reply(json.dumps([SECRET])))
    r = subprocess.run(vt_argv("deploy", "--ai-key", AI_KEY, "--no-auto-update"), input=b"n\n",
                       capture_output=True, cwd=str(vtp.project), env=vtp.env, timeout=120)
    assert r.returncode == 1
    out, err = r.stdout.decode(), r.stderr.decode()
    assert "deployment aborted: secrets detected by AI scanner" in err
    if stdout_line:
        assert stdout_line in out
    assert SECRET_LINE in out
    assert stderr_line in err
    for control in (b"\x1b", b"\x07", b"\r"):
        assert control not in r.stdout and control not in r.stderr


# ---- the project's own files during deploy ----------------------------------------

def hostile_env_file(vt):
    node_project(vt.project)
    (vt.project / ".env").write_text(f"GOOD=1\n{TITLE}{CLEAR}\n")
    return ("deploy", "--dry-run"), f"     .env line 2: '{TITLE_SHOWN}{CLEAR_SHOWN}' has no '=' separator."


def hostile_record(vt):
    node_project(vt.project)
    (vt.project / ".vt.json").write_text(json.dumps({"app": "shop" + TITLE, "project": "store" + CLEAR}))
    return ("deploy",), f"  ℹ️   Using existing config: shop{TITLE_SHOWN} (project: store{CLEAR_SHOWN})\n"


@pytest.mark.parametrize("arrange", [
    pytest.param(hostile_env_file, id="scan-report-quotes-a-line"),
    pytest.param(hostile_record, id="record-shown-before-it-is-checked"),
])
def test_project_file_texts_are_shown_escaped(vtp, arrange):
    login(vtp)
    args, shown = arrange(vtp)
    r = run_bytes(vtp, *args)
    out = r.stdout.decode()
    assert shown in out, out
    # (The scan report colours its own marks whatever the output is.)
    for hostile in (TITLE.encode(), CLEAR.encode(), b"\x07"):
        assert hostile not in r.stdout and hostile not in r.stderr
