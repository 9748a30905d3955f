"""vt without a person at the keyboard: answers from flags and standard input, never a hidden prompt."""
import json
import os

import pytest

from auth_helpers import create_user, stored_login
from conftest import vt_argv
from terminal import run_on_pty

EMAIL = "ci@example.com"
PASSWORD = "s3cret-pass"

BASE_CONFIG = {
    "app": "shop",
    "project": "store",
    "_app_id": "6f1c2d3e-4a5b-4c6d-8e7f-901234567890",
    "_project_id": "0a0b0c0d-0e0f-4011-8213-141516171819",
    "port": 3000,
    "publicAccess": {"enabled": True, "domain": ""},
    "env": {"KEEP": "1", "CHANGE": "old"},
    "resourceTier": "t1",
}


def error_text(result):
    if result.stderr.startswith("{"):
        return json.loads(result.stderr)["error"]
    return result.stderr.split("Error: ", 1)[1].rstrip("\n") if "Error: " in result.stderr else result.stderr


# ---- login and signup with --password-stdin ---------------------------------

@pytest.mark.parametrize("command", ["login", "signup"])
@pytest.mark.parametrize("stdin", [PASSWORD + "\n", PASSWORD + "\r\n", PASSWORD])
def test_password_from_stdin(vtp, command, stdin):
    if command == "login":
        create_user(vtp.platform, EMAIL, PASSWORD)
    r = vtp.run(command, "--email", EMAIL, "--password-stdin", "--json", input=stdin)
    assert r.returncode == 0, r.stderr
    assert "Password" not in r.stdout  # no prompt
    assert json.loads(r.stdout)["email"] == EMAIL
    path = "/auth/signin/email-password" if command == "login" else "/auth/signup/email-password"
    sent = vtp.platform.requests(path)
    assert len(sent) == 1
    assert json.loads(sent[0]["body"])["password"] == PASSWORD
    assert stored_login(vtp)["token"]["accessToken"]


@pytest.mark.parametrize("args,stdin,message", [
    (["--email", EMAIL, "--password", PASSWORD, "--password-stdin"], PASSWORD + "\n",
     "--password and --password-stdin cannot be used together"),
    (["--password-stdin"], PASSWORD + "\n",
     "--password-stdin needs --email: standard input holds only the password"),
    (["--email", EMAIL, "--password-stdin"], "\n",
     "--password-stdin: no password on the first line of standard input"),
    (["--email", EMAIL, "--password-stdin"], "",
     "--password-stdin: no password on the first line of standard input"),
])
@pytest.mark.parametrize("command", ["login", "signup"])
def test_password_stdin_refusals_send_nothing(vtp, command, args, stdin, message):
    r = vtp.run(command, *args, input=stdin)
    assert r.returncode == 1
    assert error_text(r) == message
    assert vtp.platform.requests("/auth/signin/email-password") == []
    assert vtp.platform.requests("/auth/signup/email-password") == []


# ---- config import-env --------------------------------------------------------

def write_project(vt, dotenv, name=".env"):
    (vt.project / ".vt.json").write_text(json.dumps(BASE_CONFIG, indent=2), encoding="utf-8")
    (vt.project / name).write_bytes(dotenv.encode())


def stored_env(vt):
    return json.loads((vt.project / ".vt.json").read_text(encoding="utf-8"))["env"]


DOTENV_CASES = [
    ("plain", "A=1\n", {"A": "1"}),
    ("export prefix", "export A=1\n", {"A": "1"}),
    ("comments and blank lines", "# top\n\n  # indented\nA=1\n\n", {"A": "1"}),
    ("inline comment after blank", "A=x # note\n", {"A": "x"}),
    ("hash without blank is value", "A=x#y\n", {"A": "x#y"}),
    ("value keeps further equals", "URL=postgres://u:p@h/db?x=1&y=2\n", {"URL": "postgres://u:p@h/db?x=1&y=2"}),
    ("blanks around key and value", "  A  =   spaced value  \n", {"A": "spaced value"}),
    ("empty value", "A=\n", {"A": ""}),
    ("double quotes with escapes", 'A="line1\\nline2\\t\\"q\\" \\\\ \\$HOME"\n', {"A": 'line1\nline2\t"q" \\ $HOME'}),
    ("double quotes keep hash", 'A="x # not a comment" # comment\n', {"A": "x # not a comment"}),
    ("single quotes are literal", "A='x\\ny $Z'\n", {"A": "x\\ny $Z"}),
    ("quoted over two lines", 'A="one\ntwo"\nB=2\n', {"A": "one\ntwo", "B": "2"}),
    ("CRLF line ends", "A=1\r\nB='two'\r\n", {"A": "1", "B": "two"}),
    ("last value of a key wins", "A=1\nA=2\n", {"A": "2"}),
    ("no final line feed", "A=1", {"A": "1"}),
]


@pytest.mark.parametrize("name,dotenv,expected", DOTENV_CASES, ids=[c[0] for c in DOTENV_CASES])
def test_import_env_syntax(vt, name, dotenv, expected):
    write_project(vt, dotenv)
    r = vt.run("config", "import-env", "--json")
    assert r.returncode == 0, r.stderr
    env = stored_env(vt)
    for key, value in expected.items():
        assert env[key] == value
    assert env["KEEP"] == "1"


def test_import_env_reports_names_never_values(vt):
    write_project(vt, "NEW=secret-new\nCHANGE=secret-changed\nKEEP=1\n", name=".env.production")
    before = json.loads((vt.project / ".vt.json").read_text())
    r = vt.run("config", "import-env", ".env.production")
    assert r.returncode == 0, r.stderr
    assert r.stdout == ("  ✅  Added: NEW\n  ✅  Changed: CHANGE\n"
                        "  💡 Run 'vt config sync' to push changes to the server\n")
    assert "secret" not in r.stdout + r.stderr
    after = json.loads((vt.project / ".vt.json").read_text())
    assert after["env"] == {"KEEP": "1", "CHANGE": "secret-changed", "NEW": "secret-new"}
    # Everything else in the record is as it was.
    assert {k: v for k, v in after.items() if k != "env"} == {k: v for k, v in before.items() if k != "env"}


def test_import_env_json_form(vt):
    write_project(vt, "Z=1\nCHANGE=new\nA=2\nKEEP=1\n")
    r = vt.run("config", "import-env", "--json")
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == {"added": ["Z", "A"], "changed": ["CHANGE"]}
    assert list(json.loads(r.stdout)) == ["added", "changed"]


def test_import_env_without_changes_leaves_file_alone(vt):
    write_project(vt, "KEEP=1\n")
    before = (vt.project / ".vt.json").read_bytes()
    r = vt.run("config", "import-env")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "  ℹ️   No changes: .vt.json already has every variable of .env\n"
    assert (vt.project / ".vt.json").read_bytes() == before


def test_import_env_refuses_the_ai_key_and_keeps_the_rest(vt):
    write_project(vt, "VT_AI_KEY=sk-local\nvt_ai_key=sk-local2\nB=2\n")
    r = vt.run("config", "import-env")
    assert r.returncode == 0, r.stderr
    assert ("  ⚠️  Skipped VT_AI_KEY: it is a local CLI credential and must not be deployed "
            "to the remote server\n") in r.stdout
    assert "sk-local" not in r.stdout
    env = stored_env(vt)
    assert env["B"] == "2"
    assert not any(k.upper() == "VT_AI_KEY" for k in env)


@pytest.mark.parametrize("dotenv,message", [
    ("A=1\nnot a pair\n", ".env: line 2: expected KEY=VALUE"),
    ("A=1\n=x\n", ".env: line 2: missing variable name before \"=\""),
    ("MY KEY=1\n", ".env: line 1: a variable name cannot contain blanks"),
    ('A="open\nB=2\n', ".env: line 1: unterminated double quote"),
    ("A='open\n", ".env: line 1: unterminated single quote"),
    ('A="x" y\n', ".env: line 1: unexpected text after the closing quote"),
    ("OK=1\n1BAD=2\n", None),  # the key validator's own message, on its line
])
def test_import_env_malformed_file_writes_nothing(vt, dotenv, message):
    write_project(vt, dotenv)
    before = (vt.project / ".vt.json").read_bytes()
    r = vt.run("config", "import-env")
    assert r.returncode == 1
    text = error_text(r)
    if message is None:
        assert text.startswith(".env: line 2: ")
    else:
        assert text == message
    assert (vt.project / ".vt.json").read_bytes() == before
    assert sorted(os.listdir(vt.project)) == [".env", ".vt.json"]


def test_import_env_missing_file(vt):
    write_project(vt, "A=1\n")
    r = vt.run("config", "import-env", "nope.env")
    assert r.returncode == 1
    assert error_text(r) == "failed to read nope.env: open nope.env: no such file or directory"


def test_import_env_needs_a_config(vt):
    (vt.project / ".env").write_text("A=1\n")
    r = vt.run("config", "import-env")
    assert r.returncode == 1
    assert error_text(r) == "no .vt.json found in current directory — run 'vt deploy' first"


# ---- deploy --yes and questions nobody can answer -----------------------------

from fake_platform.services.ai import AI_KEY, PATH as AI_PATH, reply  # noqa: E402
from resource_helpers import add_rows, app_row, login, project_row, row_by_id, state  # noqa: E402
from test_deploy import node_project, stored, uploads  # noqa: E402
from test_deploy_prompts import (CLEAN_DOCKERFILE, NO_ANSWER, SECRET, WARNING_QUESTION,  # noqa: E402
                                 clean_dockerfile_project)

AI_QUESTION = "The AI scanner found potential hardcoded secrets. Do you want to continue deploying?"


@pytest.mark.parametrize("json_mode", [False, True])
def test_yes_answers_both_scanner_questions(vtp, json_mode):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    # A wildcard copy draws a scanner warning; the AI scan reports a secret.
    (vtp.project / "Dockerfile").write_text(CLEAN_DOCKERFILE.replace("COPY package.json server.js ./", "COPY . ."))
    vtp.platform.script(AI_PATH, method="POST", json_body=reply(f"```json\n[{json.dumps(SECRET)}]\n```"))
    args = ["deploy", "--yes", "--ai-key", AI_KEY] + (["--json"] if json_mode else [])
    r = vtp.run(*args, input="", timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "❓" not in r.stdout
    if json_mode:
        doc = json.loads(r.stdout[r.stdout.index("{\n  \"app\""):])
        assert doc["status"] == "deployed"
    else:
        assert f"  ℹ️   {AI_QUESTION} yes (--yes)\n" in r.stdout
        assert ("  ℹ️   Security warnings were found. Are you sure you want to proceed with deployment? "
                "yes (--yes)\n") in r.stdout
        assert "Deploy complete!" in r.stdout
    assert len(uploads(vtp)) == 1


def test_yes_never_passes_a_critical_finding(vtp):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    (vtp.project / "Dockerfile").write_text(CLEAN_DOCKERFILE.replace("FROM node:20-alpine\n", ""))
    r = vtp.run("deploy", "-y", "--json", input="", timeout=120)
    assert r.returncode == 1
    assert json.loads(r.stderr) == {
        "error": "deployment blocked: 1 critical security issues found. Please fix them before deploying"}
    assert uploads(vtp) == []


@pytest.mark.parametrize("mode", ["json", "end-of-input", "answered-no"])
def test_yes_never_answers_for_a_sensitive_file(vtp, mode):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    (vtp.project / "keys").mkdir()
    (vtp.project / "keys" / "id_rsa").write_text("-----BEGIN KEY-----\n")
    args = ["deploy", "--yes"] + (["--json"] if mode == "json" else [])
    r = vtp.run(*args, input="n\n" if mode == "answered-no" else "", timeout=120)
    assert r.returncode == 1
    message = error_text(r)
    assert message.startswith("failed to create artifact: failed to create archive: "
                              "deployment aborted: sensitive file keys/id_rsa was not ignored")
    assert message.endswith(" — add the line '/keys/id_rsa' to .gitignore to leave it out")
    if mode == "json":
        assert "❓" not in r.stdout
    assert uploads(vtp) == []
    assert not (vtp.project / ".vt.json").exists()
    # The line it names does leave the file out.
    (vtp.project / ".gitignore").write_text("/keys/id_rsa\n")
    r = vtp.run(*args, input="", timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert len(uploads(vtp)) == 1


def run_on_terminal(vtp, args, answer_after, answer, timeout=120):
    """vt with a pseudo-terminal as its standard input and output; types
    `answer` once `answer_after` has appeared. Returns (exit status, output)."""
    code, out, _ = run_on_pty(vt_argv("--no-auto-update", *args), dict(vtp.env, TERM="xterm"),
                              cwd=str(vtp.project), answer=(answer_after, answer), timeout=timeout)
    return code, out.decode(errors="replace")


@pytest.mark.parametrize("answer, goes_on", [("y\r", True), ("n\r", False)])
def test_scanner_question_at_a_terminal(vtp, answer, goes_on):
    login(vtp)
    node_project(vtp.project)
    code, out = run_on_terminal(vtp, ["deploy"], "[y/N]: ", answer)
    assert WARNING_QUESTION.split("  ", 1)[1] in out
    if goes_on:
        assert code == 0, out
        assert "Deploy complete!" in out
    else:
        assert code == 1
        assert "deployment aborted by user due to security warnings\r\n" in out  # a typed "no" needs no flag
        assert NO_ANSWER not in out


def test_ai_secret_question_at_a_terminal(vtp):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    vtp.platform.script(AI_PATH, method="POST", json_body=reply(f"```json\n[{json.dumps(SECRET)}]\n```"))
    code, out = run_on_terminal(vtp, ["deploy", "--ai-key", AI_KEY], "[y/N]: ", "y\r")
    assert AI_QUESTION in out
    assert code == 0, out
    assert "Deploy complete!" in out


# ---- delete with nobody to answer ---------------------------------------------

PROJ = "44444444-4444-4444-8444-444444444444"
APP = "55555555-5555-4555-8555-555555555551"
NO_DELETE_ANSWER = ("nothing deleted: standard input ended before an answer — use --force to delete without "
                    "the question")


@pytest.fixture
def one_app(vtp):
    user = login(vtp)
    add_rows(vtp, [project_row(user, PROJ, "proj"), app_row(user, APP, "web", PROJ)])
    return user


@pytest.mark.parametrize("args, stdin, code, message", [
    ([], "", 1, NO_DELETE_ANSWER),
    (["--json"], "", 1, NO_DELETE_ANSWER),
    ([], "n", 0, None),           # an answer without a line end still counts
    ([], "\n", 0, None),          # an empty line is a "no"
])
def test_delete_without_an_answer(vtp, one_app, args, stdin, code, message):
    r = vtp.run("delete", "app", "web", *args, input=stdin)
    assert r.returncode == code, r.stderr
    assert r.stdout.startswith("Are you sure you want to delete app 'web'? This cannot be undone. [y/N]: ")
    if message is None:
        assert r.stdout.endswith("Cancelled.\n")
    else:
        assert error_text(r) == message
        assert "Cancelled." not in r.stdout
    assert row_by_id(vtp, APP)["deleted"] is False


def test_delete_at_a_terminal_takes_the_typed_answer(vtp, one_app):
    code, out = run_on_terminal(vtp, ["delete", "app", "web"], "[y/N]: ", "y\r")
    assert code == 0, out
    assert "Deleted app 'web'" in out
    assert row_by_id(vtp, APP)["deleted"] is True


# ---- deploy --detach -----------------------------------------------------------

@pytest.mark.parametrize("json_mode", [False, True])
def test_detach_submits_and_returns(vtp, json_mode):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    # This rollout never ends: a deploy that waited would time out.
    vtp.platform.call("POST", "/_control/graphql/outcome", {"name": "project", "never": True})
    args = ["deploy", "--detach"] + (["--json"] if json_mode else [])
    r = vtp.run(*args, input="", timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    cfg = stored(vtp)
    app_id = cfg["_app_id"]
    assert cfg["_project_id"] != "00000000-0000-0000-0000-000000000000"
    row = next(x for x in state(vtp)["rows"] if x["id"] == app_id)
    assert row["status"] in ("pending", "syncing")
    assert len(uploads(vtp)) == 1
    assert "Waiting for deployment" not in r.stdout
    from resource_helpers import app_url
    url = app_url("project", app_id)
    if json_mode:
        assert json.loads(r.stdout) == {"app": "project", "appId": app_id, "project": cfg["project"],
                                        "status": "submitted", "type": "dockerfile", "url": url}
    else:
        assert ("  ✅  Submitted project — the rollout goes on without waiting\n\n"
                f"  URL:        {url}\n  App:        project\n  Project:    {cfg['project']}\n\n"
                "  💡 Follow the rollout: vt info project\n  💡 View logs:          vt logs\n") in r.stdout


# ---- the automatic update check in scripts and CI ------------------------------

@pytest.mark.parametrize("env, checks", [
    ({}, True),
    ({"VT_NO_AUTO_UPDATE": "1"}, False),
    ({"VT_NO_AUTO_UPDATE": "yes"}, False),
    ({"VT_NO_AUTO_UPDATE": "0"}, True),
    ({"VT_NO_AUTO_UPDATE": "false"}, True),
    ({"VT_NO_AUTO_UPDATE": ""}, True),
    ({"CI": "true"}, False),
    ({"CI": "1"}, False),
    ({"CI": "TRUE"}, False),
    ({"CI": "false"}, True),
    ({"CI": "0"}, True),
])
def test_environment_turns_the_automatic_check_off(vtp, env, checks):
    vtp.platform.control("releases/set", {"version": "0.0.24"})  # up to date: nothing would be installed
    r = vtp.run("whoami", env=env, auto_update=True)
    assert r.returncode == 0, r.stderr
    assert bool(vtp.platform.requests("/releases/manifest.json")) is checks


def test_version_still_checks_under_ci(vtp):
    vtp.platform.control("releases/set", {"version": "0.0.26"})
    r = vtp.run("version", env={"CI": "true"}, auto_update=True)
    assert r.returncode == 0, r.stderr
    assert "Update available: v0.0.24 -> v0.0.26" in r.stdout
    assert len(vtp.platform.requests("/releases/manifest.json")) == 1  # version's own check only
