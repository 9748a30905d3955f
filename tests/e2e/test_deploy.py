"""vt deploy against the fake platform: archive upload, app submission, the
rollout wait and what ends up in .vt.json."""
import hashlib
import io
import json
import os
import shutil
import subprocess
import tarfile
import uuid

import pytest

from conftest import ROOT, needs_pty, run_as_written, vt_argv
from fake_platform.client import CA_FILE
from resource_helpers import add_rows, app_row, login, project_row, row_values, state
from terminal import run_on_pty
from test_dry_run import uploaded_archive
from test_transport import RecordingProxy


def node_project(path):
    (path / "package.json").write_text(json.dumps({"name": "web", "scripts": {"start": "node server.js"}}))
    (path / "server.js").write_text("require('http').createServer((q, s) => s.end('hi')).listen(3000);\n")


def stored(vtp):
    return json.loads((vtp.project / ".vt.json").read_text())


def uploads(vtp):
    return vtp.platform.call("GET", "/_control/storage/files")


def deploy(vtp, *args, answers="y\ny\ny\n"):
    return vtp.run("deploy", *args, input=answers, timeout=120)


def test_refused_without_login(vtp):
    node_project(vtp.project)
    for extra in ((), ("--wizard",)):
        r = deploy(vtp, *extra)
        assert r.returncode == 1
        assert "not authenticated — run 'vt login' first" in r.stderr
    assert not (vtp.project / ".vt.json").exists()


def test_flag_errors_come_first(vtp):
    r = deploy(vtp, "--port", "0")
    assert r.returncode == 1
    assert "invalid port 0 — must be between 1 and 65535" in r.stderr


def test_first_deploy_uploads_and_records_ids(vtp):
    user = login(vtp)
    node_project(vtp.project)
    r = deploy(vtp)
    assert r.returncode == 0, r.stdout + r.stderr
    cfg = stored(vtp)
    app_id = cfg["_app_id"]
    assert app_id != "00000000-0000-0000-0000-000000000000"
    files = uploads(vtp)
    assert [f["path"] for f in files] == [f"/files/{user}/{app_id}.tar.gz"]
    assert files[0]["content_type"] == "application/gzip" and files[0]["chunked"]
    values = row_values(vtp, app_id)
    assert values["container"]["image"] == f"registry.local.test/{user}/{app_id}:latest"
    assert values["source"]["ref"] == files[0]["sha256"]
    assert "env" not in values
    assert values["publicAccess"]["domain"] == cfg["publicAccess"]["domain"]
    assert cfg["publicAccess"]["domain"].endswith(".apps.local.test")
    assert "Deploy complete!" in r.stdout
    assert "https://" + cfg["publicAccess"]["domain"] in r.stdout

    # A second deploy updates the same app.
    r2 = deploy(vtp)
    assert r2.returncode == 0, r2.stdout + r2.stderr
    assert stored(vtp)["_app_id"] == app_id
    assert len(uploads(vtp)) == 1


def test_example_app_reaches_the_platform_as_it_is(vtp, tmp_path):
    """examples/hello-node, deployed as the README tells a newcomer to: every
    file of it in the archive under its own relative name, byte for byte."""
    user = login(vtp)
    example = os.path.join(ROOT, "examples", "hello-node")
    app = tmp_path / "hello-node"
    shutil.copytree(example, app)
    r = vtp.run("deploy", input="y\ny\ny\n", cwd=app, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "Deploy complete!" in r.stdout
    app_id = json.loads((app / ".vt.json").read_text())["_app_id"]
    [upload] = uploads(vtp)
    assert upload["path"] == f"/files/{user}/{app_id}.tar.gz"
    with tarfile.open(fileobj=io.BytesIO(uploaded_archive(vtp, upload["path"])), mode="r:gz") as tar:
        packed = {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
    for name in os.listdir(example):
        with open(os.path.join(example, name), "rb") as f:
            assert packed.get(name) == f.read(), name
    assert all("\\" not in name and not name.startswith("/") for name in packed), sorted(packed)


def test_an_archive_of_many_blocks_reaches_the_platform_whole(vtp):
    """A project of several compression blocks (each its own gzip member):
    what the platform stored reads back file for file, and the source
    reference is the SHA-256 of exactly those bytes."""
    user = login(vtp)
    node_project(vtp.project)
    big = os.urandom(1 << 20) + b"text " * (600 << 10)  # noise, then what compresses well
    (vtp.project / "assets").mkdir()
    (vtp.project / "assets" / "big.bin").write_bytes(big)
    r = deploy(vtp)
    assert r.returncode == 0, r.stdout + r.stderr
    [upload] = uploads(vtp)
    data = uploaded_archive(vtp, upload["path"])
    assert data.count(b"\x1f\x8b\x08") >= 3  # several members
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tar:
        packed = {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
    assert packed["assets/big.bin"] == big
    assert packed["server.js"] == (vtp.project / "server.js").read_bytes()
    assert row_values(vtp, stored(vtp)["_app_id"])["source"]["ref"] == hashlib.sha256(data).hexdigest()


@needs_pty
@pytest.mark.parametrize("stderr_on_pty", [True, False])
def test_progress_line_only_when_standard_error_is_a_terminal(vtp, stderr_on_pty):
    """The packing and upload indicator redraws one line of standard error
    and erases it when done; with standard error elsewhere there is none,
    even with standard output on the terminal."""
    login(vtp)
    node_project(vtp.project)
    code, out, err = run_on_pty(vt_argv("--no-auto-update", "deploy", "--yes"), dict(vtp.env, TERM="xterm"),
                                cwd=str(vtp.project), raw_output=True, stderr_on_pty=stderr_on_pty, timeout=120)
    assert code == 0, out + (err or b"")
    assert b"Deploy complete!" in out
    if stderr_on_pty:
        assert b"\r  Packing " in out and b"\r  Uploading " in out
        assert out.count(b"\r\x1b[K") >= 2  # each indicator erased
    else:
        assert b"\x1b[K" not in out + err
        assert b"  Packing " not in out + err


def test_reuse_by_name_removes_failed_leftovers(vtp):
    user = login(vtp)
    node_project(vtp.project)
    project = str(uuid.uuid4())
    a, b, c = (str(uuid.uuid4()) for _ in range(3))
    name = vtp.project.name
    add_rows(vtp, [project_row(user, project, name),
                   dict(app_row(user, a, name, project, status="failed"), updated_at="2024-01-01T00:00:00Z"),
                   dict(app_row(user, b, name.upper(), project, status="synced"), updated_at="2024-02-01T00:00:00Z"),
                   dict(app_row(user, c, name, project, status="failed"), updated_at="2024-03-01T00:00:00Z")])
    r = deploy(vtp)
    assert r.returncode == 0, r.stdout + r.stderr
    assert f"Found 3 apps named '{name}'" in r.stdout
    assert stored(vtp)["_app_id"] == c
    live = {row["id"] for row in state(vtp)["rows"] if not row.get("deleted")}
    assert c in live and b in live and a not in live


def test_quota_failure_gives_tier_advice_and_keeps_ids(vtp):
    login(vtp)
    node_project(vtp.project)
    vtp.platform.control("graphql/outcome", {"name": vtp.project.name, "status": "failed",
                                             "message": "Memory QUOTA exceeded"})
    r = deploy(vtp)
    assert r.returncode == 1
    assert "deployment failed: Memory QUOTA exceeded" in r.stderr
    assert "Resource limit reached" in r.stderr
    assert stored(vtp)["_app_id"] != "00000000-0000-0000-0000-000000000000"


def test_refused_upload_reports_status_and_body(vtp):
    login(vtp)
    node_project(vtp.project)
    r = vtp.run("deploy", "--name", "web", input="y\ny\n", env={"VT_STORAGE_URL": vtp.platform.base + "/nostore"},
                timeout=120)
    assert r.returncode == 1
    assert "upload failed: upload failed (HTTP 404): " in r.stderr
    assert not (vtp.project / ".vt.json").exists()


def test_json_mode_prints_one_summary(vtp):
    login(vtp)
    node_project(vtp.project)
    (vtp.project / "Dockerfile").write_text(
        "FROM node:20-alpine\nWORKDIR /app\nCOPY package.json server.js ./\nUSER node\nEXPOSE 3000\n"
        "CMD [\"node\", \"server.js\"]\n")
    (vtp.project / ".dockerignore").write_text(".env\n*.env\n.git\n*.pem\n*.key\n")
    r = vtp.run("deploy", "--json", timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    doc = json.loads(r.stdout)
    cfg = stored(vtp)
    assert list(doc) == ["app", "appId", "project", "status", "type", "url"]
    assert doc["status"] == "deployed" and doc["appId"] == cfg["_app_id"] and doc["type"] == "dockerfile"
    assert r.stderr == ""


SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def with_test_ca_in_system_roots(tmp_path):
    """A command prefix under which the system's CA bundle also holds the
    test CA: a mount namespace of its own, the machine's file unchanged.
    OpenSSL's default roots are that bundle, and so is Wine's ROOT store."""
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace can be made here")
    bundle = tmp_path / "roots.pem"
    with open(SYSTEM_BUNDLE, "rb") as system, open(CA_FILE, "rb") as ca:
        bundle.write_bytes(system.read() + ca.read())
    return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" ' + SYSTEM_BUNDLE + ' && exec "$@"', str(bundle)]


def test_without_cert_variables_the_system_roots_decide(vtp, tmp_path):
    login(vtp)
    node_project(vtp.project)
    (vtp.project / "Dockerfile").write_text("FROM node:20-alpine\nUSER node\nCMD [\"node\", \"server.js\"]\n")
    env = {k: v for k, v in vtp.env.items() if k not in ("SSL_CERT_FILE", "SSL_CERT_DIR")}
    # --debug: the refusal's cause is only logged (the command's error is the
    # refresh's "token expired").
    argv = vt_argv("--no-auto-update", "--debug", "deploy", "--json")

    def deploy_with(prefix=()):
        return run_as_written([*prefix, *argv], cwd=str(vtp.project), env=env, timeout=120)

    # Over HTTPS and the websocket: the test CA is trusted once the system's
    # roots hold it (under Wine the prefix's ROOT store takes them in; it keeps
    # them after, so the refusal comes first).
    for prefix, trusted in (((), False), (with_test_ca_in_system_roots(tmp_path), True)):
        r = deploy_with(prefix)
        if trusted:
            assert r.returncode == 0, r.stdout + r.stderr
            assert json.loads(r.stdout)["status"] == "deployed"
        else:
            assert r.returncode == 1, r.stdout + r.stderr
            assert "certificate" in r.stderr, r.stderr


def test_json_mode_scanner_warning_aborts(vtp):
    login(vtp)
    node_project(vtp.project)  # the generated recipe copies with a wildcard: a warning
    r = vtp.run("deploy", "--json", timeout=120)
    assert r.returncode == 1
    assert "WARNING" in r.stdout and "❓" not in r.stdout
    assert json.loads(r.stderr) == {"error": "deployment aborted by user due to security warnings (nobody could answer "
                                             "the question: use --yes to proceed without it)"}
    assert uploads(vtp) == []


def test_sensitive_file_in_json_mode_aborts_without_asking(vtp):
    login(vtp)
    node_project(vtp.project)
    (vtp.project / "id_rsa").write_text("-----BEGIN KEY-----\n")
    r = vtp.run("deploy", "--json", timeout=120)
    assert r.returncode == 1
    assert "❓" not in r.stdout
    assert uploads(vtp) == []


def test_wizard_with_all_defaults(vtp):
    login(vtp)
    node_project(vtp.project)
    r = vtp.run("deploy", "--wizard", input="\n" * 12, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    cfg = stored(vtp)
    assert cfg["project"] == "default" and cfg["resourceTier"] == "t1"
    assert "Deploy complete!" in r.stdout and "URL:" in r.stdout
    assert row_values(vtp, cfg["_app_id"])["env"] == {}


def test_wizard_cancel_leaves_nothing(vtp):
    login(vtp)
    node_project(vtp.project)
    r = vtp.run("deploy", "--wizard", input="\n" * 8 + "no\n", timeout=120)
    assert r.returncode == 1
    assert "deploy cancelled" in r.stderr
    assert not (vtp.project / ".vt.json").exists()
    assert uploads(vtp) == []


@pytest.mark.parametrize("status", [301, 302, 303, 307])
def test_redirected_upload_fails_instead_of_storing_nothing(vtp, status):
    # The archive was streamed once; a redirect cannot have it sent again.
    login(vtp)
    node_project(vtp.project)
    vtp.platform.control("storage/answer", {"status": status, "location": "{path}", "body": "moved"})
    r = vtp.run("deploy", "--name", "web", input="y\ny\n", timeout=120)
    assert r.returncode == 1, r.stdout
    assert f"upload failed: upload failed (HTTP {status}): moved" in r.stderr
    assert uploads(vtp) == []
    assert not (vtp.project / ".vt.json").exists()


@pytest.mark.parametrize("status", [302, 307])
def test_redirect_from_https_to_http_is_refused_and_the_token_stays(vtp, status):
    login(vtp)
    node_project(vtp.project)
    # The plain-HTTP target counts every connection it is offered.
    listener = RecordingProxy()
    target = listener.url
    try:
        vtp.platform.control("storage/answer", {"status": status, "location": target + "{path}"})
        r = vtp.run("deploy", "--name", "web", input="y\ny\n", timeout=120)
    finally:
        listener.close()
    assert r.returncode == 1, r.stdout
    assert f"upload failed: upload request failed: Put \"{target}/files/" in r.stderr
    assert "refused a redirect from https to http" in r.stderr
    assert listener.connections == 0


# ---- --dockerfile ---------------------------------------------------------

GIVEN_DOCKERFILE = ("FROM node:20-alpine\nWORKDIR /app\nCOPY package.json server.js ./\nUSER node\nEXPOSE 3000\n"
                    "CMD [\"node\", \"server.js\"]\n")


def monorepo(tmp_path, own_dockerfile):
    """repo/services/web, deployed with the recipe kept in repo/docker."""
    web = tmp_path / "repo" / "services" / "web"
    web.mkdir(parents=True)
    node_project(web)
    (web / ".dockerignore").write_text(".env\n*.env\n.git\n*.pem\n*.key\n")
    if own_dockerfile:
        (web / "Dockerfile").write_text("FROM scratch\n")
    docker = tmp_path / "repo" / "docker"
    docker.mkdir()
    (docker / "web.Dockerfile").write_text(GIVEN_DOCKERFILE)
    return web


@pytest.mark.parametrize("own_dockerfile", [True, False], ids=["beside-its-own", "none-of-its-own"])
def test_dockerfile_flag_is_the_recipe_packed_at_the_root(vtp, tmp_path, own_dockerfile):
    user = login(vtp)
    web = monorepo(tmp_path, own_dockerfile)
    r = vtp.run("deploy", "--dockerfile", "../../docker/web.Dockerfile", cwd=web, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "  ℹ️   Detected: Existing Dockerfile\n" in r.stdout
    assert "Auto-generated" not in r.stdout and "❓" not in r.stdout  # the given recipe passes the scan
    cfg = json.loads((web / ".vt.json").read_text())
    assert cfg["_detected"] == "dockerfile"
    [upload] = uploads(vtp)
    assert upload["path"] == f"/files/{user}/{cfg['_app_id']}.tar.gz"
    with tarfile.open(fileobj=io.BytesIO(uploaded_archive(vtp, upload["path"])), mode="r:gz") as tar:
        names = tar.getnames()
        assert names.count("Dockerfile") == 1
        assert tar.extractfile("Dockerfile").read().decode() == GIVEN_DOCKERFILE
    # The project is left as it was.
    if own_dockerfile:
        assert (web / "Dockerfile").read_text() == "FROM scratch\n"
    else:
        assert not (web / "Dockerfile").exists()


@pytest.mark.parametrize("given, reason", [
    ("../../docker/missing.Dockerfile", "no such file or directory"),
    ("../../docker", "is a directory"),
])
def test_dockerfile_flag_that_names_no_file_fails_before_anything_is_sent(vtp, tmp_path, given, reason):
    login(vtp)
    web = monorepo(tmp_path, own_dockerfile=False)
    for extra in ((), ("--dry-run",)):
        r = vtp.run("deploy", "--dockerfile", given, *extra, cwd=web, timeout=120)
        assert r.returncode == 1, r.stdout + r.stderr
        assert r.stderr == f"\n  ❌  Error: dockerfile {given}: {reason}\n\n"
    assert uploads(vtp) == [] and state(vtp)["rows"] == []
    assert not (web / ".vt.json").exists() and not (web / "Dockerfile").exists()


def test_dry_run_shows_the_given_dockerfile(vtp, tmp_path):
    web = monorepo(tmp_path, own_dockerfile=True)
    # A secret in the given recipe is what the scan must find; the project's
    # own Dockerfile has none.
    (tmp_path / "repo" / "docker" / "web.Dockerfile").write_text(
        GIVEN_DOCKERFILE + "ENV API_TOKEN=ghp_0123456789abcdefghijklmnopqrstuvwxyz\n")
    r = vtp.run("deploy", "--dry-run", "--json", "--dockerfile", "../../docker/web.Dockerfile", cwd=web)
    doc = json.loads(r.stdout)
    assert doc["detection"]["type"] == "dockerfile"
    assert doc["dockerfile"] == {"source": "given", "path": "../../docker/web.Dockerfile"}
    assert doc["generatedFiles"] == []
    assert any(f["title"] == "Hardcoded Secret in Dockerfile" for f in doc["scan"]["findings"])
    given_size = (tmp_path / "repo" / "docker" / "web.Dockerfile").stat().st_size
    assert {"path": "Dockerfile", "size": given_size} in doc["upload"]["files"]
    console = vtp.run("deploy", "--dry-run", "--dockerfile", "../../docker/web.Dockerfile", cwd=web)
    assert "Uses ../../docker/web.Dockerfile as the Dockerfile (the project's own is left alone)" in console.stdout
    assert (web / "Dockerfile").read_text() == "FROM scratch\n"
