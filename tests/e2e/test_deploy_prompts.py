"""vt deploy where it asks or stops: AI refinement and the AI secret scan, the
rule scanner's block and question, the guided wizard, and the advice that
follows a failed rollout."""
import json

import pytest

from fake_platform.services.ai import AI_KEY, PATH as AI_PATH, reply
from resource_helpers import login, prefix, row_values, write_config
from test_deploy import node_project, stored, uploads

HOSTING = "apps.local.test"
CLEAN_DOCKERFILE = ("FROM node:20-alpine\nWORKDIR /app\nCOPY package.json server.js ./\nUSER node\nEXPOSE 3000\n"
                    "CMD [\"node\", \"server.js\"]\n")
SECRET = "server.js: hardcoded API key found (line ~1)"
SECRET_LINE = f"  ⚠️  🔍 [CWE-693] AI detected hardcoded secret: {SECRET}\n"
SECRET_QUESTION = "❓  The AI scanner found potential hardcoded secrets. Do you want to continue deploying? [y/N]: "
WARNING_QUESTION = "❓  Security warnings were found. Are you sure you want to proceed with deployment? [y/N]: "
# Added to a refusal when the question could not be answered at all.
NO_ANSWER = " (nobody could answer the question: use --yes to proceed without it)"


def clean_dockerfile_project(path):
    """A project whose own Dockerfile passes the scanner: no question, no AI hint."""
    node_project(path)
    (path / "Dockerfile").write_text(CLEAN_DOCKERFILE)
    (path / ".dockerignore").write_text(".env\n*.env\n.git\n*.pem\n*.key\n")


def ai_requests(vtp):
    """(system message, Authorization header) of every chat-completions call, in order."""
    return [(json.loads(q["body"])["messages"][0]["content"], q["headers"].get("Authorization"))
            for q in vtp.platform.requests(AI_PATH)]


# ---- AI refinement --------------------------------------------------------

# The stored record keeps the port at 3000 whatever the model says, so the
# port check shows whether the refined detection or the record was used.
REFINEMENTS = [
    pytest.param({"json_body": reply('{"port": 9000, "startCommand": "node other.js", '
                                     '"buildCommand": "npm run build", "explanation": "guess"}')},
                 "  ℹ️   🤖 AI refined: port 8080→9000, build: npm run build\n",
                 "[llm] suggestion: guess\n", "Using configured port: 3000", id="port-and-build"),
    pytest.param({"json_body": reply("```json\n{\"port\": 3000}\n```")},
                 "  ℹ️   🤖 AI refined: port 8080→3000\n", None, "Auto-detected port: 3000", id="fenced"),
    pytest.param({"json_body": reply("It probably listens on 5000.")}, None,
                 "[llm] suggestion: It probably listens on 5000.\n", "Using configured port: 3000", id="prose"),
    pytest.param({"json_body": reply('{"port": "9000"}')}, None,
                 '[llm] suggestion: {"port": "9000"}\n', "Using configured port: 3000", id="port-as-string"),
    pytest.param({"status": 500, "body": "model overloaded"}, None,
                 "[llm] enhancement failed (non-fatal): LLM API returned status 500: model overloaded\n",
                 "Using configured port: 3000", id="status-500"),
    pytest.param({"json_body": {"error": {"message": "rate limited"}}}, None,
                 "[llm] enhancement failed (non-fatal): LLM API error: rate limited\n",
                 "Using configured port: 3000", id="error-object"),
]


@pytest.mark.parametrize("answer, refined, log, port_line", REFINEMENTS)
def test_ai_refinement_is_reported_and_never_fatal(vtp, answer, refined, log, port_line):
    login(vtp)
    node_project(vtp.project)
    write_config(vtp, app="web", project="proj", port=3000)
    vtp.platform.script(AI_PATH, method="POST", **answer)
    r = vtp.run("deploy", "--ai-key", AI_KEY, input="y\n", timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    if refined:
        assert refined in r.stdout
        assert r.stdout.index("Detected: Node.js") < r.stdout.index(refined) < r.stdout.index("Auto-generated:")
    else:
        assert "AI refined" not in r.stdout
    if log:
        assert log in r.stderr
    assert port_line in r.stdout
    # The refinement asks first, the secret scan second, both with the key.
    calls = ai_requests(vtp)
    assert [c[0].split(".")[0] for c in calls] == [
        "You are a Dockerfile expert", "You are a security expert specializing in secret detection"]
    assert {c[1] for c in calls} == {"Bearer " + AI_KEY}
    assert row_values(vtp, stored(vtp)["_app_id"])["ports"][0]["number"] == 3000


@pytest.mark.parametrize("args, env, calls", [
    pytest.param(("--no-ai", "--ai-key", AI_KEY), {"VT_AI_KEY": AI_KEY}, 0, id="no-ai-wins"),
    pytest.param((), {"VT_AI_KEY": AI_KEY}, 2, id="key-from-environment"),
    pytest.param(("--ai-key", AI_KEY), {"VT_AI_KEY": "wrong-key"}, 2, id="flag-before-environment"),
])
def test_ai_key_sources(vtp, args, env, calls):
    login(vtp)
    node_project(vtp.project)
    write_config(vtp, app="web", project="proj", port=3000)
    r = vtp.run("deploy", *args, input="y\n", env=env, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    made = ai_requests(vtp)
    assert len(made) == calls
    assert all(auth == "Bearer " + AI_KEY for _, auth in made)
    # The platform's unscripted hint is port 3000.
    assert ("  ℹ️   🤖 AI refined: port 8080→3000\n" in r.stdout) == bool(calls)


def test_a_new_project_is_refined_once(vtp):
    """Without .vt.json the record is made from the deploy's own detection:
    one refinement request, whose port the new record takes, then the
    secret scan."""
    login(vtp)
    node_project(vtp.project)
    r = vtp.run("deploy", "--ai-key", AI_KEY, input="y\n", timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert [c[0].split(".")[0] for c in ai_requests(vtp)] == [
        "You are a Dockerfile expert", "You are a security expert specializing in secret detection"]
    assert r.stderr.count("[llm] suggestion: fake platform default: the app listens on 3000\n") == 1
    assert "  ℹ️   🤖 AI refined: port 8080→3000\n" in r.stdout
    assert "Auto-detected port: 3000" in r.stdout
    cfg = stored(vtp)
    assert cfg["port"] == 3000 and cfg["_detected"] == "nodejs"
    assert row_values(vtp, cfg["_app_id"])["ports"][0]["number"] == 3000


# ---- Sensitive files -------------------------------------------------------

SENSITIVE_WARNING = "  ⚠️  Sensitive file detected in build context: .env\n"
SENSITIVE_QUESTION = "❓  This file is not in .dockerignore and will be deployed. Do you want to continue? [y/N]: "


@pytest.mark.parametrize("answer, deployed", [("y\n", True), ("n\n", False), ("", False)])
def test_a_sensitive_file_is_asked_about_once_before_anything_happens(vtp, answer, deployed):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    (vtp.project / ".env").write_text("TOKEN=1\n")
    r = vtp.run("deploy", input=answer, timeout=120)
    assert r.stdout.count(SENSITIVE_QUESTION) == 1, r.stdout
    assert r.stdout.count(SENSITIVE_WARNING) == 1
    # Asked with the scan's questions, before the platform is contacted.
    assert r.stdout.index(SENSITIVE_QUESTION) > r.stdout.index("Auto-detected port")
    if deployed:
        assert r.returncode == 0, r.stdout + r.stderr
        assert r.stdout.index(SENSITIVE_QUESTION) < r.stdout.index("Creating project:")
        assert len(uploads(vtp)) == 1
        return
    assert r.returncode == 1
    assert r.stderr == ("\n  ❌  Error: failed to create artifact: failed to create archive: deployment aborted: sensitive "
                        "file .env was not ignored — add the line '/.env' to .gitignore to leave it out\n\n")
    assert "Creating project:" not in r.stdout
    assert uploads(vtp) == [] and not (vtp.project / ".vt.json").exists()


# ---- AI secret scan -------------------------------------------------------

def script_secret_reply(vtp):
    vtp.platform.script(AI_PATH, method="POST", json_body=reply(f"```json\n[{json.dumps(SECRET)}]\n```"))


@pytest.mark.parametrize("answers", ["y\n", "Y\n"])
def test_ai_secret_confirmed_goes_on(vtp, answers):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    script_secret_reply(vtp)
    r = vtp.run("deploy", "--ai-key", AI_KEY, input=answers, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "Running Pre-Deployment Security Scan...\n" + SECRET_LINE + "\n  " + SECRET_QUESTION in r.stdout
    assert r.stdout.count("❓") == 1
    assert "Deploy complete!" in r.stdout
    assert len(uploads(vtp)) == 1


@pytest.mark.parametrize("answers", ["\n", "yes\n", ""])
def test_ai_secret_not_confirmed_aborts(vtp, answers):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    script_secret_reply(vtp)
    r = vtp.run("deploy", env={"VT_AI_KEY": AI_KEY}, input=answers, timeout=120)
    assert r.returncode == 1
    assert SECRET_LINE + "\n  " + SECRET_QUESTION in r.stdout
    suffix = NO_ANSWER if answers == "" else ""
    assert f"❌  Error: deployment aborted: secrets detected by AI scanner{suffix}\n" in r.stderr
    assert "Security Scanner" not in r.stdout  # the rule scan never ran
    assert uploads(vtp) == [] and not (vtp.project / ".vt.json").exists()


def test_ai_secret_in_json_mode_aborts_without_asking(vtp):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    script_secret_reply(vtp)
    r = vtp.run("deploy", "--json", "--ai-key", AI_KEY, input="y\n", timeout=120)
    assert r.returncode == 1
    assert r.stdout == ""
    assert json.loads(r.stderr) == {"error": "deployment aborted: secrets detected by AI scanner" + NO_ANSWER}
    assert uploads(vtp) == []


@pytest.mark.parametrize("answer", [
    pytest.param({"json_body": reply("[]")}, id="empty-list"),
    pytest.param({"json_body": reply("Looks clean to me.")}, id="prose"),
    pytest.param({"status": 401, "json_body": {"error": {"message": "invalid api key"}}}, id="status-401"),
])
def test_ai_secret_scan_without_findings_asks_nothing(vtp, answer):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    vtp.platform.script(AI_PATH, method="POST", **answer)
    r = vtp.run("deploy", "--ai-key", AI_KEY, input="", timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "AI detected" not in r.stdout and "❓" not in r.stdout
    assert len(ai_requests(vtp)) == 1


def test_ai_secret_scan_never_sends_secret_files(vtp):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    secret_files = {
        ".env": "STRIPE_KEY=sk_live_51Habcdefghijklmnop\nDB_PASSWORD=correct-horse-battery\n",
        "api/.env": "API_TOKEN=ghp_0123456789abcdefghijklmnopqrstuvwxyz\n",
        "secrets.json": '{"jwt": "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.abcdef"}\n',
        ".env.production.json": '{"SESSION_SECRET": "f00dcafe-deadbeef-1234"}\n',
        # The same names in other letter cases, and env files by their ending.
        "config/Secrets.JSON": '{"aws": "AKIAABCDEFGHIJKLMNOP"}\n',
        "api/.ENV": "MAILGUN_KEY=key-0123456789abcdef0123456789abcdef\n",
        "production.env": "DATABASE_URL=postgres://admin:s3cr3t-pw@db/prod\n",
    }
    for name, text in secret_files.items():
        (vtp.project / name).parent.mkdir(parents=True, exist_ok=True)
        (vtp.project / name).write_text(text)
    # Kept out of the archive too.
    (vtp.project / ".gitignore").write_text(".env\n.env.*\nsecrets.json\nSecrets.JSON\n.ENV\n*.env\n")
    # The env-file checks read .env.production.json as the env file its name
    # says it is and warn about its JSON line: the deploy is confirmed.
    r = vtp.run("deploy", "--ai-key", AI_KEY, input="y\n", timeout=120)
    assert ".env.production.json line 1: " in r.stdout
    assert r.returncode == 0, r.stdout + r.stderr
    [scan] = vtp.platform.requests(AI_PATH)
    prompt = json.loads(scan["body"])["messages"][1]["content"]
    assert "=== server.js ===\n" in prompt
    for name, text in secret_files.items():
        assert f"=== {name} ===" not in prompt
        for line in text.splitlines():
            assert line not in prompt


# ---- rule-based scanner ---------------------------------------------------

@pytest.mark.parametrize("json_mode", [False, True])
def test_critical_finding_blocks_without_asking(vtp, json_mode):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    (vtp.project / "Dockerfile").write_text(CLEAN_DOCKERFILE.replace("FROM node:20-alpine\n", ""))
    r = vtp.run("deploy", *(("--json",) if json_mode else ()), input="y\ny\n", timeout=120)
    assert r.returncode == 1
    blocked = "deployment blocked: 1 critical security issues found. Please fix them before deploying"
    if json_mode:
        assert json.loads(r.stderr) == {"error": blocked}
    else:
        assert f"❌  Error: {blocked}\n" in r.stderr
    # The report is printed in both modes, ahead of the error.
    assert "🔴 CRITICAL\x1b[0m [DF-002] Missing FROM Instruction" in r.stdout
    assert "⛔ DEPLOYMENT BLOCKED — 1 critical finding(s) must be resolved." in r.stdout
    assert "❓" not in r.stdout
    assert uploads(vtp) == [] and not (vtp.project / ".vt.json").exists()


@pytest.mark.parametrize("answers, goes_on", [
    ("y\n", True), ("Y\n", True), ("\n", False), ("yes\n", False), ("", False)])
def test_scanner_warning_question(vtp, answers, goes_on):
    login(vtp)
    node_project(vtp.project)  # the generated recipe copies with a wildcard: a warning
    r = vtp.run("deploy", input=answers, timeout=120)
    assert "🟡 WARNING\x1b[0m  [DF-003]" in r.stdout
    assert r.stdout.count("❓") == 1 and WARNING_QUESTION in r.stdout
    if goes_on:
        assert r.returncode == 0, r.stdout + r.stderr
        assert "Deploy complete!" in r.stdout and len(uploads(vtp)) == 1
    else:
        assert r.returncode == 1
        suffix = NO_ANSWER if answers == "" else ""
        assert f"❌  Error: deployment aborted by user due to security warnings{suffix}\n" in r.stderr
        assert "Auto-detected port" not in r.stdout
        assert uploads(vtp) == [] and not (vtp.project / ".vt.json").exists()


# ---- guided wizard --------------------------------------------------------

def wizard_answers(domain_answers):
    return "".join([
        "\n",                          # detection looks right
        "My_App\n", "shop-api\n",      # name refused, then accepted
        "\n",                          # project "default"
        "0\n", "3000\n",               # port refused, then accepted
        "\n",                          # public
        domain_answers,
        "A=1\n", "B=2=3\n", "no-equals\n", "A=4\n", "\n",  # variables
        "4\n", "x\n", "2\n",           # tier refused twice, then t2
        "\n",                          # deploy now
    ])


@pytest.mark.parametrize("domain_answers, custom", [
    pytest.param("Shop.Example.com\nshop.example.com\n", "shop.example.com", id="custom-domain"),
    pytest.param("\n", None, id="generated-domain"),
])
def test_wizard_answers_reach_the_app(vtp, domain_answers, custom):
    login(vtp)
    node_project(vtp.project)
    r = vtp.run("deploy", "--wizard", input=wizard_answers(domain_answers), timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    out = r.stdout
    assert out.count("   ❌ Invalid name! Only lowercase letters, numbers, and hyphens (-) are allowed.\n") == 1
    assert "   Please enter a valid port number (1-65535)\nWhich port does your app listen on? [8080]: " in out
    assert out.count("   Please choose 1-3\n   Choose [1]: ") == 2
    domain_refusal = "   ❌ Invalid domain! Only lowercase letters, numbers, hyphens (-), and periods (.) are allowed.\n"
    assert out.count(domain_refusal) == (1 if custom else 0)
    assert "║  Tier:     t2                             ║\n" in out
    assert "║  Port:     3000                           ║\n" in out

    cfg = stored(vtp)
    app_id = cfg["_app_id"]
    domain = custom or f"{prefix('shop-api', app_id)}.{HOSTING}"
    values = row_values(vtp, app_id)
    assert values["name"] == "shop-api"
    assert values["env"] == {"A": "4", "B": "2=3"}
    assert values["resourceTier"] == "t2"
    assert values["ports"] == [{"expose": True, "number": 3000}]
    assert values["publicAccess"]["enabled"] is True and values["publicAccess"]["domain"] == domain
    assert cfg["publicAccess"]["domain"] == domain
    assert cfg["env"] == {"A": "4", "B": "2=3"} and cfg["resourceTier"] == "t2" and cfg["port"] == 3000
    assert cfg["app"] == "shop-api" and cfg["project"] == "default" and cfg["_project_id"] == values["projectId"]
    # The address printed is always the generated one.
    assert f"  URL:        https://{prefix('shop-api', app_id)}.{HOSTING}\n" in out


# ---- failed rollout advice ------------------------------------------------

@pytest.mark.parametrize("message, advice", [
    pytest.param("Back-off restarting failed container (CrashLoopBackOff)",
                 "\n\n💡 Check:\n   - Does your app listen on port 4321?\n   - Is your Dockerfile correct?\n"
                 "   - Run 'vt logs' to see what went wrong\n", id="port-advice"),
    pytest.param("Memory Limit Exceeded",
                 "\n\n💡 Resource limit reached:\n   - Upgrade your tier: vt config set tier t2 (or t3)\n"
                 "   - Delete unused apps: vt delete app <name>\n", id="limit-advice"),
])
def test_failed_rollout_advice(vtp, message, advice):
    login(vtp)
    clean_dockerfile_project(vtp.project)
    write_config(vtp, app="web", project="proj", port=4321)
    vtp.platform.control("graphql/outcome", {"name": "web", "status": "CrashLoopBackOff", "message": message})
    r = vtp.run("deploy", timeout=120)
    assert r.returncode == 1
    assert f"❌  Error: ❌  deployment failed: {message}{advice}" in r.stderr
    assert stored(vtp)["_app_id"] != "00000000-0000-0000-0000-000000000000"
