"""A hostile project directory: where a file is expected it holds a link to
/proc/self/environ, to a file outside the project or to /dev/zero, a FIFO, a
unix socket, a directory or a sparse file of 8 GiB. Whatever reads the
project (detection, the AI hints and the AI secret scan, the scanner, the
ignore files, .vt.json, config import-env) reads nothing from outside it,
never waits on the entry and never aborts; an ignore file that cannot be
read stops the deploy before anything is uploaded."""
import json
import os
import socket
import uuid

import pytest

from conftest import posix_only
from fake_platform.services.ai import AI_KEY, PATH as AI_PATH, reply
from resource_helpers import login, write_config
from test_deploy import node_project, uploads

# Every run gets this bound: a read that waits on a FIFO fails the test
# instead of hanging the suite.
BOUND = 30
SPARSE_SIZE = 8 << 30
LINK_OUT = "symbolic link points outside the project root"


def marker():
    return "HOSTILE-" + uuid.uuid4().hex


def make_environ_link(path, outside):
    os.symlink("/proc/self/environ", path)


def make_outside_link(path, outside):
    os.symlink(outside, path)


def make_zero_link(path, outside):
    os.symlink("/dev/zero", path)


def make_fifo(path, outside):
    os.mkfifo(path)


def make_socket(path, outside):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(str(path))
    s.close()  # the entry stays; opening it fails like a bound one


def make_directory(path, outside):
    os.mkdir(path)


def make_sparse(path, outside):
    with open(path, "wb") as f:
        f.truncate(SPARSE_SIZE)


# (id, maker, the reason an ignore file of that kind is refused with)
KINDS = [
    pytest.param(make_environ_link, LINK_OUT, id="link-environ", marks=posix_only("no symbolic links under Wine")),
    pytest.param(make_outside_link, LINK_OUT, id="link-outside", marks=posix_only("no symbolic links under Wine")),
    pytest.param(make_zero_link, LINK_OUT, id="link-dev-zero", marks=posix_only("no symbolic links under Wine")),
    pytest.param(make_fifo, "not a regular file", id="fifo", marks=posix_only("Windows has no FIFOs")),
    pytest.param(make_socket, "not a regular file", id="socket", marks=posix_only("no unix sockets under Wine")),
    pytest.param(make_directory, "is a directory", id="directory"),
    pytest.param(make_sparse, "larger than 4 MiB", id="sparse-8GiB"),
]

# Where the hostile entry stands in for a file the project is read for.
PLACES = ["package.json", "requirements.txt", "go.mod", "Dockerfile", ".env", ".vt.json", ".gitignore",
          "sub/.gitignore"]
IGNORE_FILES = {".gitignore", "sub/.gitignore"}


def outside_text(place, secret):
    """A file outside the project that every reader would quote if it read
    it: the scanner names a secret-looking Dockerfile variable, a malformed
    env line and an invalid app name; the AI hints send the start."""
    if place == ".vt.json":
        return json.dumps({"app": secret, "port": 3000})
    return f"SECRET={secret}\nENV API_KEY_{secret}=abcdefghijklmnopqrstuvwxyz0123456789\n{secret}\n"


def hostile_project(vt, tmp_path, place, make):
    """A Node project with the hostile entry at `place`; the marker that
    nothing may show: it is in vt's environment and in the outside file."""
    secret = marker()
    outside = tmp_path / "outside.txt"
    outside.write_text(outside_text(place, secret))
    node_project(vt.project)
    (vt.project / "sub").mkdir()
    if place not in IGNORE_FILES:
        # Left out of the archive: the readers are under test here, not the
        # archive's own refusal of the entry.
        (vt.project / ".gitignore").write_text("/" + place + "\n")
    target = vt.project / place
    if os.path.lexists(target):
        remove_entry(target)
    make(target, outside)
    return secret, {"VT_HOSTILE_MARKER": secret}


def remove_entry(path):
    if path.is_dir() and not path.is_symlink():
        os.rmdir(path)
    else:
        path.unlink()


def assert_no_abort(r, secret):
    out = r.stdout + r.stderr
    assert r.returncode in (0, 1), out
    assert "bad_alloc" not in out and "terminate" not in out
    assert secret not in out


@pytest.mark.parametrize("make, reason", KINDS)
@pytest.mark.parametrize("place", PLACES)
def test_dry_run_reads_nothing_from_outside_and_never_waits(vt, tmp_path, place, make, reason):
    secret, env = hostile_project(vt, tmp_path, place, make)
    r = vt.run("deploy", "--dry-run", "--json", env=env, timeout=BOUND)
    assert_no_abort(r, secret)
    if place in IGNORE_FILES:
        assert r.returncode == 1
        assert json.loads(r.stderr) == {
            "error": f"failed to create artifact: failed to read ignore file {place}: {reason}"}
    else:
        assert r.returncode == 0, r.stderr
        doc = json.loads(r.stdout)
        assert doc["config"]["created"] is True  # a hostile .vt.json is no record


# The files the AI hints quote for their type; the AI secret scan reads the
# rest of the tree.
AI_PLACES = ["package.json", "requirements.txt", "go.mod"]
AI_KINDS = [k for k in KINDS if k.id != "socket" and k.id != "directory"]


@pytest.mark.parametrize("make, reason", AI_KINDS)
@pytest.mark.parametrize("place", AI_PLACES)
def test_ai_requests_carry_nothing_from_outside(vtp, tmp_path, place, make, reason):
    login(vtp)
    secret, env = hostile_project(vtp, tmp_path, place, make)
    # Every answer reports a secret, so the deploy stops at the scan's
    # question (nobody answers it) right after the last AI request.
    vtp.platform.script(AI_PATH, json_body=reply('["server.js: nothing really"]'), times=10)
    r = vtp.run("deploy", "--ai-key", AI_KEY, input="", env=env, timeout=BOUND)
    assert_no_abort(r, secret)
    assert "deployment aborted: secrets detected by AI scanner" in r.stderr
    calls = vtp.platform.requests(AI_PATH)
    assert len(calls) == 2  # one refinement of the detection, one secret scan
    for call in calls:
        # Not the marker, nor any other line of vt's environment.
        for text in (secret, "VT_HOSTILE_MARKER", "XDG_CONFIG_HOME=", "PATH="):
            assert text not in call["body"]
    assert uploads(vtp) == []


@pytest.mark.parametrize("make, reason", KINDS)
def test_config_commands_refuse_a_hostile_file(vt, tmp_path, make, reason):
    secret = marker()
    outside = tmp_path / "outside.txt"
    outside.write_text(f"SECRET={secret}\n")
    make(vt.project / ".vt.json", outside)
    r = vt.run("config", env={"VT_HOSTILE_MARKER": secret}, timeout=BOUND)
    assert_no_abort(r, secret)
    assert r.returncode == 1
    assert "no .vt.json found in current directory — run 'vt deploy' first" in r.stderr

    remove_entry(vt.project / ".vt.json")
    write_config(vt, app="web")
    before = (vt.project / ".vt.json").read_text()
    make(vt.project / ".env", outside)
    r = vt.run("config", "import-env", env={"VT_HOSTILE_MARKER": secret}, timeout=BOUND)
    assert_no_abort(r, secret)
    assert r.returncode == 1
    reason = "larger than 1 MiB" if make is make_sparse else reason  # the dotenv reader's limit
    assert r.stderr.rstrip("\n").endswith(f"failed to read .env: open .env: {reason}"), r.stderr
    assert (vt.project / ".vt.json").read_text() == before


def test_unreadable_ignore_file_uploads_nothing(vtp):
    login(vtp)
    node_project(vtp.project)
    (vtp.project / ".gitignore").write_text("prod-credentials.yml\nbackups/\n")
    (vtp.project / "prod-credentials.yml").write_text("password: hunter2\n")
    (vtp.project / "backups").mkdir()
    (vtp.project / "backups" / "users.sql").write_text("INSERT INTO users VALUES ('admin', 'hash');\n")
    (vtp.project / "assets" / ".gitignore").mkdir(parents=True)
    want = "failed to create artifact: failed to read ignore file assets/.gitignore: is a directory"
    r = vtp.run("deploy", "--yes", input="", timeout=120)
    assert r.returncode == 1, r.stdout + r.stderr
    assert f"Error: {want}\n" in r.stderr
    assert uploads(vtp) == []
    assert not (vtp.project / ".vt.json").exists()

    r = vtp.run("deploy", "--dry-run", timeout=120)
    assert r.returncode == 1
    assert f"Error: {want}\n" in r.stderr
