"""Completion that knows names: tiers, kind words, and the app and project
names of the last snapshot, cached in the configuration directory and read
offline."""
import json
import os
import shutil
import stat
import subprocess
import time

import pytest

from conftest import UNDER_WINE, VT, VT_BIN, posix_only
from resource_helpers import add_rows, app_row, login, project_row, state
from terminal import InteractiveBash

P = "44444444-4444-4444-8444-444444444444"
P2 = "44444444-4444-4444-8444-444444444445"
A1 = "55555555-5555-4555-8555-555555555551"
A2 = "55555555-5555-4555-8555-555555555552"
A3 = "55555555-5555-4555-8555-555555555553"
# Names a platform (or whoever wrote the cache) could hand completion.
HOSTILE = ["$(touch PWNED)", "`touch PWNED`", "x;touch PWNED", "a b", "-rf", "q'uote", "new\nline", "tab\tbed",
           "*", "$HOME", "ünï"]


def cache_file(vt):
    return vt.config_home / "vantora" / "cli" / "completion-names.json"


def complete(vt, *words):
    r = vt.run("__complete", *words, auto_update=True)  # a builtin: no hook, no update check
    assert r.returncode == 0, r.stderr
    *lines, directive = r.stdout.split("\n")[:-1]
    return lines, directive


@pytest.fixture
def user(vtp):
    return login(vtp)


@pytest.fixture
def listed(vtp, user):
    """Apps and projects on the platform, and a `vt list` that saw them."""
    add_rows(vtp, [project_row(user, P, "proj"), project_row(user, P2, "shop"),
                   app_row(user, A1, "web", P), app_row(user, A2, "api", P), app_row(user, A3, "web", P2)])
    assert vtp.run("list").returncode == 0
    return user


class TestTheCache:
    def test_list_writes_names_only(self, vtp, listed):
        f = cache_file(vtp)
        assert json.loads(f.read_text()) == {"apps": ["web", "api"], "projects": ["proj", "shop"]}
        for secret in (A1, P, listed, "synced"):
            assert secret not in f.read_text()
        if not UNDER_WINE:
            assert stat.S_IMODE(f.stat().st_mode) == 0o600
        # Only the cache beside the credential file: no temporary file left.
        assert sorted(p.name for p in f.parent.iterdir()) == ["completion-names.json", "nhost"]

    @pytest.mark.parametrize("command", [("info", "api"), ("list", "apps"), ("info", "--id", A2)])
    def test_info_and_list_refresh_it(self, vtp, listed, command):
        add_rows(vtp, [app_row(listed, str(A1[:-1]) + "9", "worker", P)])
        assert vtp.run(*command).returncode == 0
        assert "worker" in json.loads(cache_file(vtp).read_text())["apps"]

    def test_delete_drops_the_name(self, vtp, listed):
        r = vtp.run("delete", "app", "api", "--force")
        assert r.returncode == 0, r.stderr
        assert json.loads(cache_file(vtp).read_text())["apps"] == ["web"]

    def test_deploy_adds_the_app(self, vtp, user):
        (vtp.project / "package.json").write_text(json.dumps({"name": "x", "scripts": {"start": "node s.js"}}))
        (vtp.project / "s.js").write_text("require('http').createServer(()=>{}).listen(3000);\n")
        r = vtp.run("deploy", "--name", "fresh", "--detach", input="y\ny\ny\n", timeout=120)
        assert r.returncode == 0, r.stdout + r.stderr
        names = json.loads(cache_file(vtp).read_text())
        assert "fresh" in names["apps"] and "fresh" in names["projects"]

    @pytest.mark.parametrize("content", ["", "{", "[1, 2]", '{"apps": "web"}', '{"apps": [1]}',
                                         '{"apps": ["web"], "projects": {"x": 1}}', pytest.param("x" * (2 * 1024 * 1024), id="huge")])
    def test_a_broken_cache_offers_nothing(self, vt, content):
        f = cache_file(vt)
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_text(content)
        lines, directive = complete(vt, "info", "")
        assert directive == ":4"
        assert lines in ([], ["web"])  # only the one well-formed member may count
        assert complete(vt, "info", "")[0] == lines

    @posix_only("a FIFO is a POSIX file")
    def test_a_fifo_in_its_place_is_not_waited_on(self, vt):
        f = cache_file(vt)
        f.parent.mkdir(parents=True, exist_ok=True)
        os.mkfifo(f)
        r = vt.run("__complete", "info", "", timeout=10, auto_update=True)
        assert r.returncode == 0 and r.stdout == ":4\n"

    @posix_only("a symbolic link to a file outside needs no privilege on POSIX")
    def test_a_link_out_is_not_followed(self, vt, tmp_path):
        outside = tmp_path / "elsewhere.json"
        outside.write_text(json.dumps({"apps": ["leaked"], "projects": []}))
        f = cache_file(vt)
        f.parent.mkdir(parents=True, exist_ok=True)
        f.symlink_to(outside)
        assert complete(vt, "info", "")[0] == []


class TestCandidates:
    @pytest.mark.parametrize("words, expected", [
        (("info", ""), ["web", "api"]),
        (("info", "w"), ["web"]),
        (("info", "--project", ""), ["proj", "shop"]),
        (("info", "web", ""), []),
        (("open", ""), ["web", "api"]),
        (("logs", "a"), ["api"]),
        (("delete", ""), ["app", "project", "integration"]),
        (("delete", "app", ""), ["web", "api"]),
        (("delete", "Projects", "s"), ["shop"]),
        (("delete", "integration", ""), []),
        (("delete", "--force", "app", ""), ["web", "api"]),
        (("list", ""), ["apps", "projects", "integrations"]),
        (("list", "p"), ["projects"]),
        (("deploy", "--tier", ""), ["t1", "t2", "t3"]),
        (("deploy", "--tier", "t2"), ["t2"]),
        (("deploy", "--project", ""), ["proj", "shop"]),
        (("config", "pull", "--name", ""), ["web", "api"]),
        (("config", "set", ""), ["tier", "public", "domain", "port", "env"]),
        (("config", "set", "tier", ""), ["t1", "t2", "t3"]),
    ])
    def test_offline_from_the_cache(self, vtp, listed, words, expected):
        connections = state(vtp)["connections"]
        offline = VT.__new__(VT)
        offline.__dict__.update(vtp.__dict__)
        offline.env = dict(vtp.env, VT_GRAPHQL_URL="https://127.0.0.1:9/v1/graphql",
                           VT_AUTH_URL="https://127.0.0.1:9/auth")
        lines, directive = complete(offline, *words)
        assert lines == expected
        assert directive == ":4"
        assert state(vtp)["connections"] == connections

    def test_nothing_cached_yet(self, vt):
        assert complete(vt, "info", "") == ([], ":4")
        assert complete(vt, "deploy", "--tier", "") == (["t1", "t2", "t3"], ":4")
        # Paths still complete where a path goes.
        assert complete(vt, "deploy", "") == ([], ":0")
        assert complete(vt, "deploy", "--dockerfile", "") == ([], ":0")

    def test_hostile_names_are_never_offered(self, vtp, user):
        add_rows(vtp, [project_row(user, P, "proj")] +
                 [app_row(user, f"55555555-5555-4555-8555-5555555556{i:02d}", n, P) for i, n in enumerate(HOSTILE)] +
                 [app_row(user, A1, "web", P)])
        assert vtp.run("list").returncode == 0
        # The cache keeps what the platform said; completion offers only plain words.
        assert json.loads(cache_file(vtp).read_text())["apps"] == HOSTILE + ["web"]
        assert complete(vtp, "info", "") == (["web"], ":4")
        assert complete(vtp, "delete", "app", "") == (["web"], ":4")


def write_cache(vt, apps, projects=()):
    f = cache_file(vt)
    f.parent.mkdir(parents=True, exist_ok=True)
    f.write_text(json.dumps({"apps": list(apps), "projects": list(projects)}))


@posix_only("the shells run vt by its name on PATH, which a Windows executable under Wine is not")
class TestShells:
    """The generated scripts, run by the shells themselves."""

    def shell_env(self, vt, tmp_path):
        bindir = tmp_path / "bin"
        bindir.mkdir(exist_ok=True)
        if not (bindir / "vt").exists():
            (bindir / "vt").symlink_to(VT_BIN)
        return dict(vt.env, PATH=f"{bindir}:{vt.env['PATH']}", VT_NO_AUTO_UPDATE="1")

    def bash(self, vt, tmp_path, line):
        """COMPREPLY of bash's completion of `line` (the cursor at its end)."""
        script = tmp_path / "vt.bash"
        script.write_text(vt.run("completion", "bash").stdout)
        driver = ('source "$1"; read -r -a COMP_WORDS <<< "$2"; [[ $2 == *" " ]] && COMP_WORDS+=("");'
                  ' COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); __vt_complete; printf "%s\\n" "${COMPREPLY[@]}"')
        r = subprocess.run(["bash", "--noprofile", "--norc", "-c", driver, "bash", str(script), line],
                           capture_output=True, text=True, env=self.shell_env(vt, tmp_path), cwd=str(tmp_path),
                           timeout=30)
        assert r.returncode == 0, r.stderr
        return [l for l in r.stdout.split("\n") if l]

    def test_bash_completes_names_tiers_and_kinds(self, vt, tmp_path):
        write_cache(vt, ["web", "api"], ["proj"])
        assert self.bash(vt, tmp_path, "vt info ") == ["web", "api"]
        assert self.bash(vt, tmp_path, "vt info --project ") == ["proj"]
        assert self.bash(vt, tmp_path, "vt delete ") == ["app", "project", "integration"]
        assert self.bash(vt, tmp_path, "vt delete app a") == ["api"]
        assert self.bash(vt, tmp_path, "vt deploy --tier ") == ["t1", "t2", "t3"]

    def test_bash_runs_nothing_a_cached_name_says(self, vt, tmp_path):
        write_cache(vt, HOSTILE + ["web"], HOSTILE)
        assert self.bash(vt, tmp_path, "vt info ") == ["web"]
        assert self.bash(vt, tmp_path, "vt info --project ") == []
        assert not list(tmp_path.glob("PWNED")) and not list(vt.project.glob("PWNED"))

    @pytest.mark.skipif(shutil.which("zsh") is None, reason="zsh is not installed")
    def test_zsh(self, vt, tmp_path):
        write_cache(vt, HOSTILE + ["web"])
        script = tmp_path / "_vt"
        script.write_text(vt.run("completion", "zsh").stdout)
        driver = ('autoload -U compinit; compinit -u; source "$1"; '
                  '_describe() { shift; print -l -- ${(P)1}; }; words=(vt info ""); CURRENT=3; _vt')
        r = subprocess.run(["zsh", "-f", "-c", driver, "zsh", str(script)], capture_output=True, text=True,
                           env=self.shell_env(vt, tmp_path), cwd=str(tmp_path), timeout=30)
        assert r.stdout.split() == ["web:web"], r.stderr
        assert not list(tmp_path.glob("PWNED"))

    @pytest.mark.skipif(shutil.which("fish") is None, reason="fish is not installed")
    def test_fish(self, vt, tmp_path):
        write_cache(vt, HOSTILE + ["web"])
        script = tmp_path / "vt.fish"
        script.write_text(vt.run("completion", "fish").stdout)
        r = subprocess.run(["fish", "--no-config", "-c", f"source {script}; complete -C 'vt info '"],
                           capture_output=True, text=True, env=self.shell_env(vt, tmp_path), cwd=str(tmp_path),
                           timeout=30)
        assert r.stdout.split() == ["web"], r.stderr
        assert not list(tmp_path.glob("PWNED"))


@posix_only("bash starts vt by its name on PATH, which a Windows executable under Wine is not")
def test_a_hostile_name_never_reaches_the_command_line(vt, tmp_path):
    """A person types "vt info <Tab><Enter>" with one cached name: were the
    name "$(touch PWNED)" put on the line, bash would run it."""
    write_cache(vt, ["$(touch PWNED)"])
    env = dict(vt.env, VT_NO_AUTO_UPDATE="1")
    with InteractiveBash(VT_BIN, env, vt.project, tmp_path) as bash:
        bash.type(b"vt info \t")
        time.sleep(1)
        bash.type(b"\n")
        bash.read_until(b"$ ")
        bash.type(b"echo done-$((6*7))\n")
        assert b"done-42" in bash.read_until(b"done-42")
    assert not (vt.project / "PWNED").exists()
