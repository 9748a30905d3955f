"""vt deploy --dry-run: what a deploy would do and upload, shown without a
login, without the network, without a file written in the project or left in
the temporary directory; checked against what a real deploy of the same
project writes and uploads."""
import hashlib
import io
import json
import os
import stat
import tarfile
import urllib.parse
import urllib.request

import pytest

from resource_helpers import login

NODE_PACKAGE = json.dumps({"name": "web", "scripts": {"start": "node server.js"}})
# A recipe the scanner passes without warnings: no wildcard copy, a non-root user.
CLEAN_RECIPE = ("FROM node:20-alpine\nWORKDIR /app\nCOPY package.json server.js ./\nUSER node\nEXPOSE 3000\n"
                "CMD [\"node\", \"server.js\"]\n")
COMPLETE_IGNORE = ".env\n*.env\n.git\n*.pem\n*.key\n"


def node_project(path):
    (path / "package.json").write_text(NODE_PACKAGE)
    (path / "server.js").write_text("require('http').createServer((q, s) => s.end('hi')).listen(3000);\n")


def own_recipe_project(path):
    node_project(path)
    (path / "Dockerfile").write_text(CLEAN_RECIPE)
    (path / ".dockerignore").write_text(COMPLETE_IGNORE)


def tree_state(root):
    """Every entry below `root` (itself included) with its kind, mode, mtime and content digest."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in [""] + dirnames + filenames:
            p = os.path.join(dirpath, name) if name else dirpath
            st = os.lstat(p)
            digest = ""
            if stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            out[os.path.relpath(p, root)] = (stat.S_IFMT(st.st_mode), st.st_mode & 0o7777, st.st_mtime_ns, digest)
    return out


def dry(vt, *args):
    return vt.run("deploy", "--dry-run", *args, timeout=120)


def dry_json(vt, *args):
    r = dry(vt, "--json", *args)
    return r, json.loads(r.stdout)


def uploads(vtp):
    return vtp.platform.call("GET", "/_control/storage/files")


def uploaded_archive(vtp, path):
    url = vtp.platform.base + "/_control/storage/file?path=" + urllib.parse.quote(path)
    with urllib.request.urlopen(url, context=vtp.platform._ssl, timeout=10) as resp:
        return resp.read()


def regular_members(data):
    """(name, size) of the archive's regular files, in archive order."""
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tar:
        return [(m.name, m.size) for m in tar.getmembers() if m.isfile()]


def expected_largest(files, n=10):
    return sorted(files, key=lambda f: -f[1])[:n]  # stable: equal sizes keep walk order


# ---- Nothing written, nothing reached ------------------------------------------

@pytest.mark.parametrize("json_mode", [False, True])
def test_writes_nothing_anywhere_and_needs_no_platform(vt, tmp_path, json_mode):
    # The vt fixture points every service at a closed port, and nobody is logged in.
    node_project(vt.project)
    (vt.project / ".vt.json").write_text(json.dumps({"app": "web", "project": "shop", "port": 3000}))
    (vt.project / "sub").mkdir()
    (vt.project / "sub" / "data.txt").write_text("x" * 100)
    before = tree_state(vt.project)
    temp_before = sorted(os.listdir(tmp_path))  # TMPDIR: the home and the project only
    r = dry(vt, *(["--json"] if json_mode else []))
    assert r.returncode == 0, r.stdout + r.stderr
    assert tree_state(vt.project) == before
    assert sorted(os.listdir(tmp_path)) == temp_before == ["home", "project"]
    # The shell makes the credential directory for every command; no file appears in it.
    assert [k for k, v in tree_state(vt.home).items() if not stat.S_ISDIR(v[0])] == []
    if json_mode:
        doc = json.loads(r.stdout)
        assert r.stderr == ""
        assert doc["config"] == {"app": "web", "project": "shop", "port": 3000, "created": False}
    else:
        assert "Using existing config: web (project: shop)" in r.stdout
        assert "A real deploy would go ahead" in r.stdout


def test_asks_no_service_even_with_an_ai_key(vtp):
    node_project(vtp.project)  # port 8080 by default: worth refining
    r, doc = dry_json(vtp, "--ai-key", "test-ai-key")
    assert r.returncode == 0, r.stdout + r.stderr
    assert doc["detection"]["aiRefinement"] is True and doc["aiSecretScan"] is True
    assert vtp.platform.requests() == []

    r = dry(vtp, "--ai-key", "test-ai-key")
    assert "would run (not in a dry run: it needs the network" in r.stdout
    r = dry(vtp, "--ai-key", "test-ai-key", "--no-ai")
    assert "off (--no-ai)" in r.stdout
    assert vtp.platform.requests() == []


def test_refusals_before_anything_runs(vt):
    node_project(vt.project)
    r = dry(vt, "--wizard")
    assert r.returncode == 1
    assert "--dry-run cannot be combined with --wizard" in r.stderr
    r = dry(vt, "--port", "0")
    assert r.returncode == 1
    assert "invalid port 0 — must be between 1 and 65535" in r.stderr


# ---- The recipe: generated or the project's own -------------------------------

def test_generated_recipe_is_the_one_a_real_deploy_writes(vtp):
    node_project(vtp.project)
    r = dry(vtp)
    assert r.returncode == 0, r.stdout + r.stderr
    console = r.stdout
    r, doc = dry_json(vtp)
    assert r.returncode == 0, r.stdout + r.stderr
    assert doc["dockerfile"]["source"] == "generated"
    assert doc["dockerignore"]["change"] == "create"
    assert doc["generatedFiles"] == [".dockerignore", "Dockerfile"]
    assert doc["detection"]["type"] == "nodejs" and doc["detection"]["startCommand"] == "npm run start"
    # The scan saw the generated recipe: its wildcard copy is a warning, and
    # .dockerignore is judged as hardened.
    titles = [f["title"] for f in doc["scan"]["findings"]]
    assert "Wildcard COPY/ADD Detected — Sensitive File Leakage Risk" in titles
    assert ".dockerignore Covers Critical Patterns" in titles
    assert "No Dockerfile Found" not in titles
    for line in doc["dockerfile"]["content"].splitlines():
        assert ("      " + line).rstrip() in console
    assert "Would create .dockerignore:" in console and "Vantora Pre-Deploy Security Scanner" in console

    login(vtp)
    real = vtp.run("deploy", input="y\ny\ny\n", timeout=120)
    assert real.returncode == 0, real.stdout + real.stderr
    assert (vtp.project / "Dockerfile").read_text() == doc["dockerfile"]["content"]
    assert (vtp.project / ".dockerignore").read_text() == doc["dockerignore"]["added"]
    files = uploads(vtp)
    members = regular_members(uploaded_archive(vtp, files[0]["path"]))
    up = doc["upload"]
    assert [(f["path"], f["size"]) for f in up["files"]] == members
    assert up["fileCount"] == len(members) and up["totalBytes"] == sum(s for _, s in members)
    # Only the two new files' times differ from what the dry run packed.
    assert abs(up["compressedBytes"] - files[0]["size"]) <= 16


def test_own_recipe_is_used_and_the_archive_is_byte_for_byte_the_uploaded_one(vtp):
    own_recipe_project(vtp.project)
    (vtp.project / "assets" / "img").mkdir(parents=True)
    sizes = [5000, 70000, 300, 300, 12000, 300, 0, 999, 4096, 4096, 65536, 1, 300, 2048]
    for i, size in enumerate(sizes):
        sub = "assets/img" if i % 3 == 0 else "assets"
        (vtp.project / sub / f"f{i:02d}.bin").write_bytes(os.urandom(size))
    os.symlink("server.js", vtp.project / "main.js")
    (vtp.project / ".git").mkdir()
    (vtp.project / ".git" / "HEAD").write_text("ref: refs/heads/main\n")

    r = dry(vtp)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "Uses the project's own Dockerfile" in r.stdout and "Would write Dockerfile" not in r.stdout
    r, doc = dry_json(vtp)
    assert r.returncode == 0, r.stdout + r.stderr
    assert doc["dockerfile"] == {"source": "project"}
    assert doc["dockerignore"] == {"change": "none"} and doc["generatedFiles"] == []
    assert doc["scan"]["summary"]["critical"] == 0 and doc["scan"]["summary"]["warning"] == 0

    login(vtp)
    real = vtp.run("deploy", "--json", timeout=120)
    assert real.returncode == 0, real.stdout + real.stderr
    [stored] = uploads(vtp)
    up = doc["upload"]
    # Identical input, identical bytes.
    assert up["compressedBytes"] == stored["size"]
    assert up["sha256"] == stored["sha256"]

    members = regular_members(uploaded_archive(vtp, stored["path"]))
    assert [(f["path"], f["size"]) for f in up["files"]] == members
    assert [(f["path"], f["size"]) for f in up["largest"]] == expected_largest(members)
    # Counted against the tree itself: .git and the root .vt.json stay out.
    on_disk = {}
    dirs = 0
    for dirpath, dirnames, filenames in os.walk(vtp.project):
        dirnames[:] = [d for d in dirnames if d != ".git"]
        dirs += 1
        for name in filenames:
            p = os.path.join(dirpath, name)
            rel = os.path.relpath(p, vtp.project)
            if rel != ".vt.json" and not os.path.islink(p):
                on_disk[rel] = os.path.getsize(p)
    assert up["fileCount"] == len(on_disk) == len(members)
    assert up["totalBytes"] == sum(on_disk.values())
    assert up["directoryCount"] == dirs and up["linkCount"] == 1
    assert dict((f["path"], f["size"]) for f in up["files"]) == on_disk


def test_console_lists_counts_and_the_largest_files(vt):
    own_recipe_project(vt.project)
    for i in range(12):
        (vt.project / f"blob{i:02d}").write_bytes(b"z" * (1000 * (i + 1)))
    r = dry(vt)
    assert r.returncode == 0, r.stdout + r.stderr
    lines = r.stdout.splitlines()
    start = next(i for i, l in enumerate(lines) if "The 10 largest files:" in l)
    shown = [l.split() for l in lines[start + 1:start + 11]]
    assert shown == [[str(1000 * (i + 1)), f"blob{i:02d}"] for i in range(11, 1, -1)]
    total = sum(1000 * (i + 1) for i in range(12)) + sum(
        len(t) for t in (NODE_PACKAGE, CLEAN_RECIPE, COMPLETE_IGNORE)) + os.path.getsize(vt.project / "server.js")
    assert "Files:      16" in r.stdout
    assert f"Content:    {total} bytes (" in r.stdout


# ---- What would stop a real deploy ---------------------------------------------

@pytest.mark.parametrize("json_mode", [False, True])
def test_critical_finding_is_exit_1(vt, json_mode):
    node_project(vt.project)
    (vt.project / "Dockerfile").write_text("FROM node:20\nENV API_SECRET=s3cr3tvalue123456\nUSER node\n")
    (vt.project / ".dockerignore").write_text(COMPLETE_IGNORE)
    before = tree_state(vt.project)
    r = dry(vt, *(["--json"] if json_mode else []))
    assert r.returncode == 1
    expected = "dry run: a real deploy would be blocked: 1 critical security issues found"
    if json_mode:
        doc = json.loads(r.stdout)
        assert doc["blocked"] is True and doc["blockedBy"] == ["1 critical security issues found"]
        assert json.loads(r.stderr) == {"error": expected}
        assert "DEPLOYMENT BLOCKED" not in r.stdout
    else:
        assert "DEPLOYMENT BLOCKED — 1 critical finding(s) must be resolved." in r.stdout
        assert "A real deploy would go ahead" not in r.stdout
        assert expected in r.stderr
    assert tree_state(vt.project) == before


def test_env_file_beside_an_own_recipe_is_judged_after_the_hardening(vt):
    # Without .dockerignore the scan alone would call the .env a critical
    # leak; a real deploy writes the hardened .dockerignore first.
    own_recipe_project(vt.project)
    (vt.project / ".dockerignore").unlink()
    (vt.project / ".env").write_text("TOKEN=1\n")
    (vt.project / ".gitignore").write_text(".env\n")
    r, doc = dry_json(vt)
    assert r.returncode == 0, r.stdout + r.stderr
    assert doc["dockerignore"] == {"change": "create", "added": COMPLETE_IGNORE}
    assert doc["scan"]["summary"]["critical"] == 0
    assert not (vt.project / ".dockerignore").exists()
    assert ".env" not in [f["path"] for f in doc["upload"]["files"]]


@pytest.mark.parametrize("json_mode", [False, True])
def test_sensitive_file_not_ignored_is_exit_1_and_listed(vt, json_mode):
    own_recipe_project(vt.project)
    (vt.project / "keys").mkdir()
    (vt.project / "keys" / "server.pem").write_text("-----BEGIN KEY-----\n")
    (vt.project / "id_rsa").write_text("-----BEGIN KEY-----\n")
    r = dry(vt, *(["--json"] if json_mode else []))
    assert r.returncode == 1
    expected = ("dry run: a real deploy would be blocked: 2 sensitive files were not ignored: "
                "id_rsa, keys/server.pem")
    if json_mode:
        doc = json.loads(r.stdout)
        assert doc["upload"]["sensitiveFiles"] == ["id_rsa", "keys/server.pem"]
        assert doc["blockedBy"] == ["2 sensitive files were not ignored: id_rsa, keys/server.pem"]
        assert json.loads(r.stderr) == {"error": expected}
    else:
        assert ("Sensitive file would stop the deploy: id_rsa — add the line '/id_rsa' to .gitignore to leave it out"
                in r.stdout)
        assert "Sensitive file would stop the deploy: keys/server.pem" in r.stdout
        assert "❓" not in r.stdout
        assert expected in r.stderr


def test_sensitive_file_ignored_by_gitignore_passes(vt):
    own_recipe_project(vt.project)
    (vt.project / "id_rsa").write_text("-----BEGIN KEY-----\n")
    (vt.project / ".gitignore").write_text("/id_rsa\n")
    r, doc = dry_json(vt)
    assert r.returncode == 0, r.stdout + r.stderr
    assert doc["upload"]["sensitiveFiles"] == [] and doc["blocked"] is False
    assert "id_rsa" not in [f["path"] for f in doc["upload"]["files"]]
    assert ".gitignore" in [f["path"] for f in doc["upload"]["files"]]


def test_symlink_out_of_the_project_fails_as_the_deploy_would(vt, tmp_path):
    own_recipe_project(vt.project)
    os.symlink(str(tmp_path / "home"), vt.project / "escape")
    r = dry(vt)
    assert r.returncode == 1
    assert "failed to create artifact: failed to create archive: security violation (T1027): symlink " in r.stderr
