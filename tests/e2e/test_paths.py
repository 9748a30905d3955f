"""vt on the paths a Windows user's projects have: a folder named with
non-ASCII letters, spaces and an emoji (as the working directory and as the
argument), files deeper than 300 characters, entries named like devices,
names in another letter case, the credential file's path. vt.exe runs these
under Wine; the Linux build runs them too, and there they show that nothing
changed: device names are names like any other, letter case counts."""
import json
import os

import pytest

from conftest import UNDER_WINE, posix_only
from resource_helpers import login
from test_dry_run import CLEAN_RECIPE, COMPLETE_IGNORE, node_project, regular_members, uploaded_archive, uploads

# A folder whose name no ANSI code page holds.
FOLDER = "Pr\u00f8jekt Zo\u00eb \U0001f680"
# What the scanner must block: a hard-coded token and port 0.
BLOCKED_RECIPE = "FROM node:20\nARG API_TOKEN=abcdefghijklmnopqrstuvwx1234\nUSER node\nEXPOSE 0\n"


def argument(path):
    """`path` as a user names it on the command line: C:\\-style under Wine
    (Wine's Z: drive is the Unix root)."""
    return "Z:" + str(path).replace("/", "\\") if UNDER_WINE else str(path)


def clean_project(path):
    path.mkdir(parents=True, exist_ok=True)
    node_project(path)
    (path / "Dockerfile").write_text(CLEAN_RECIPE)
    (path / ".dockerignore").write_text(COMPLETE_IGNORE)
    return path


def dry_run_json(vt, where, project):
    """`deploy --dry-run --json` of `project`, run from inside it ("cwd") or
    from its parent with the project as the argument ("argument")."""
    if where == "cwd":
        r = vt.run("deploy", "--dry-run", "--json", cwd=project, timeout=120)
    else:
        r = vt.run("deploy", "--dry-run", "--json", argument(project), cwd=project.parent, timeout=120)
    return r, json.loads(r.stdout) if r.stdout.startswith("{") else None


def uploaded_paths(doc):
    return [f["path"] for f in doc["upload"]["files"]]


WHERE = ["cwd", "argument"]


# ---- A folder named with non-ASCII letters, spaces and an emoji ----------------

@pytest.mark.parametrize("where", WHERE)
def test_scanner_sees_the_recipe_in_a_non_ascii_folder(vt, where):
    project = vt.project / FOLDER
    clean_project(project)
    (project / "Dockerfile").write_text(BLOCKED_RECIPE)
    r, doc = dry_run_json(vt, where, project)
    assert r.returncode == 1, r.stdout + r.stderr
    assert json.loads(r.stderr) == {"error": "dry run: a real deploy would be blocked: 2 critical security issues found"}
    assert doc["scan"]["summary"]["critical"] == 2
    assert "No Dockerfile Found" not in r.stdout
    assert doc["directory"] == argument(project)
    assert doc["scan"]["directory"] == argument(project)


@pytest.mark.parametrize("where", WHERE)
def test_real_deploy_of_a_blocked_recipe_uploads_nothing(vtp, where):
    login(vtp)
    project = vtp.project / FOLDER
    clean_project(project)
    (project / "Dockerfile").write_text(BLOCKED_RECIPE)
    args = ("deploy", "--yes") if where == "cwd" else ("deploy", "--yes", argument(project))
    r = vtp.run(*args, cwd=project if where == "cwd" else project.parent, timeout=120)
    assert r.returncode == 1
    assert "deployment blocked: 2 critical security issues found" in r.stderr
    assert uploads(vtp) == []


@pytest.mark.parametrize("where", WHERE)
def test_deploy_and_config_in_a_non_ascii_folder(vtp, where):
    user = login(vtp)
    project = clean_project(vtp.project / FOLDER)
    (project / "n\u00f8tes \U0001f4dd.txt").write_text("x")
    # The ignore file of such a folder is read too: what it names stays home.
    (project / ".gitignore").write_text("private.txt\n")
    (project / "private.txt").write_text("not for upload")
    r, doc = dry_run_json(vtp, where, project)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "n\u00f8tes \U0001f4dd.txt" in uploaded_paths(doc)
    assert "private.txt" not in uploaded_paths(doc)

    args = ("deploy", "--yes", "--name", "zoe-app") if where == "cwd" else (
        "deploy", "--yes", "--name", "zoe-app", argument(project))
    r = vtp.run(*args, cwd=project if where == "cwd" else project.parent, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    stored = json.loads((project / ".vt.json").read_text())
    assert stored["app"] == "zoe-app"
    [upload] = uploads(vtp)
    assert upload["path"] == f"/files/{user}/{stored['_app_id']}.tar.gz"
    members = [name for name, _ in regular_members(uploaded_archive(vtp, upload["path"]))]
    assert "n\u00f8tes \U0001f4dd.txt" in members and "Dockerfile" in members
    assert "private.txt" not in members

    # config reads and writes the .vt.json of the folder it runs in.
    r = vtp.run("config", "set", "port", "8081", cwd=project)
    assert r.returncode == 0, r.stdout + r.stderr
    assert json.loads((project / ".vt.json").read_text())["port"] == 8081
    r = vtp.run("config", "--json", cwd=project)
    assert r.returncode == 0, r.stdout + r.stderr
    assert json.loads(r.stdout)["app"] == "zoe-app"
    # A variables file named in the same letters.
    (project / "pr\u00f8d \u2728.env").write_text("GREETING=hej\n")
    r = vtp.run("config", "import-env", "pr\u00f8d \u2728.env", cwd=project)
    assert r.returncode == 0, r.stdout + r.stderr
    assert json.loads((project / ".vt.json").read_text())["env"] == {"GREETING": "hej"}


# ---- Long paths -----------------------------------------------------------------

def deep_project(vt):
    """A project whose own path is some 270 characters long and whose
    deepest file lies past 330."""
    project = vt.project
    while len(str(project)) < 270:
        project = project / ("p" * 40)
    clean_project(project)
    deep = project / "node_modules"
    while len(str(deep)) < 330:
        deep = deep / ("m" * 30)
    deep.mkdir(parents=True)
    (deep / "index.js").write_text("module.exports = 1;\n")
    return project, os.path.relpath(deep / "index.js", project).replace(os.sep, "/")


@pytest.mark.parametrize("where", [
    pytest.param("cwd", marks=posix_only("a working directory past 260 characters: Wine starts a program there in "
                                         "C:\\windows instead, and a Windows shell cannot enter one")),
    "argument",
])
def test_files_deeper_than_300_characters_are_packed(vt, where):
    project, deep = deep_project(vt)
    r, doc = dry_run_json(vt, where, project)
    assert r.returncode == 0, r.stdout + r.stderr
    assert deep in uploaded_paths(doc)


def test_real_deploy_of_a_deep_project(vtp):
    login(vtp)
    project, deep = deep_project(vtp)
    r = vtp.run("deploy", "--yes", "--name", "deep-app", argument(project), timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    [upload] = uploads(vtp)
    assert deep in [name for name, _ in regular_members(uploaded_archive(vtp, upload["path"]))]


# ---- Names Windows reads otherwise ----------------------------------------------

@pytest.mark.parametrize("name", ["CON", "nul.txt", "Com1.log", "lpt9"])
def test_entries_named_like_devices(vt, name):
    project = clean_project(vt.project / "app")
    (project / "src").mkdir()
    (project / "src" / name).write_text("data")
    r, doc = dry_run_json(vt, "argument", project)
    if UNDER_WINE:
        assert r.returncode == 1
        error = json.loads(r.stderr)["error"]
        assert error.endswith(f"src/{name}: {name} is the name of a device on Windows, not of a file"), error
    else:
        assert r.returncode == 0, r.stdout + r.stderr
        assert f"src/{name}" in uploaded_paths(doc)


@pytest.mark.parametrize("name", ["SECRETS.JSON", "Server.PEM", ".ENV", "ID_RSA"])
def test_sensitive_names_in_another_letter_case(vt, name):
    project = clean_project(vt.project / "app")
    (project / name).write_text("secret")
    r, doc = dry_run_json(vt, "cwd", project)
    if UNDER_WINE:
        assert r.returncode == 1
        assert doc["upload"]["sensitiveFiles"] == [name]
    else:
        assert r.returncode == 0, r.stdout + r.stderr
        assert doc["upload"]["sensitiveFiles"] == []


def test_ignore_patterns_in_another_letter_case(vt):
    project = clean_project(vt.project / "app")
    (project / ".gitignore").write_text("build/\n/secrets.json\n")
    (project / "Build").mkdir()
    (project / "Build" / "out.js").write_text("x")
    (project / "SECRETS.JSON").write_text("{}")
    r, doc = dry_run_json(vt, "cwd", project)
    paths = uploaded_paths(doc)
    if UNDER_WINE:
        assert r.returncode == 0, r.stdout + r.stderr
        assert "Build/out.js" not in paths and "SECRETS.JSON" not in paths
    else:
        # Other names on Linux: packed, and SECRETS.JSON is no secrets.json.
        assert r.returncode == 0, r.stdout + r.stderr
        assert "Build/out.js" in paths and "SECRETS.JSON" in paths


# ---- The credential file ---------------------------------------------------------

def test_credential_path_is_joined_with_the_system_separator(vt):
    r = vt.run("whoami")
    line = next(line for line in r.stderr.splitlines() if "config file not found" in line)
    path = line.split("path=", 1)[1].strip().strip('"').replace("\\\\", "\\")
    if UNDER_WINE:
        assert path.endswith("\\vantora\\cli\\nhost\\config.json") and "/" not in path, line
    else:
        assert path == str(vt.credential_file), line
