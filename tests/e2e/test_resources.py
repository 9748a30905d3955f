"""vt list, vt info and vt delete against the fake platform."""
import json
import os
import shutil
import subprocess
import time
import uuid

import pytest

from conftest import UNDER_WINE, posix_only, vt_argv
from resource_helpers import (add_rows, app_row, app_url, integration_row, login, project_row, row_by_id,
                              state, write_config)

P = "44444444-4444-4444-8444-444444444444"
A1 = "55555555-5555-4555-8555-555555555551"
A2 = "55555555-5555-4555-8555-555555555552"
I1 = "66666666-6666-4666-8666-666666666661"
I2 = "66666666-6666-4666-8666-666666666662"


@pytest.fixture
def user(vtp):
    return login(vtp)


@pytest.fixture
def rows(vtp, user):
    add_rows(vtp, [
        app_row(user, A1, "web", P, env={"A": "1", "B": "2"}, publicAccess={"enabled": True, "domain": ""}),
        project_row(user, P, "proj"),
        integration_row(user, I1, provider="github", access_token="gho_topsecret", refresh_token="ghr_secret2",
                        ssh={"keyName": "k", "privateKey": "-----BEGIN OPENSSH PRIVATE KEY-----"}),
        app_row(user, A2, "api", P, status="Synced"),
        integration_row(user, I2, provider="", kind="docker"),
    ])
    return user


def app_line(name, rid, status):
    return f"  {'[app]':<6}{status:<8}{name:<25} {app_url(name, rid)}\n"


LISTING_ALL = (
    "\nYour all\n\n"
    + app_line("web", A1, "synced") + app_line("api", A2, "Synced")
    + f"  {'[proj]':<6}{'synced':<8}{'proj':<25}\n"
    + f"  {'[int]':<6}{'synced':<8}{'github':<25}\n"
    + f"  {'[int]':<6}{'synced':<8}{'docker':<25}\n"
    + "\n")


class TestList:
    @pytest.mark.parametrize("args", [(), ("ALL",)])
    def test_everything_in_kind_then_cache_order(self, vtp, rows, args):
        r = vtp.run("list", *args)
        assert r.returncode == 0, r.stderr
        assert r.stdout == LISTING_ALL

    @pytest.mark.parametrize("word, header, expected", [
        ("App", "apps", app_line("web", A1, "synced") + app_line("api", A2, "Synced")),
        ("projects", "projects", f"  {'[proj]':<6}{'synced':<8}{'proj':<25}\n"),
    ])
    def test_selection_words(self, vtp, rows, word, header, expected):
        r = vtp.run("ls", word)
        assert r.returncode == 0, r.stderr
        assert r.stdout == f"\nYour {header}\n\n" + expected + "\n"

    def test_json_rows(self, vtp, rows):
        r = vtp.run("list", "--json")
        assert r.returncode == 0, r.stderr
        doc = json.loads(r.stdout)
        assert [d["name"] for d in doc] == ["web", "api", "proj", "github", "docker"]
        assert doc[0] == {"name": "web", "id": A1, "type": "app", "status": "synced", "url": app_url("web", A1)}
        assert doc[2] == {"name": "proj", "id": P, "type": "project", "status": "synced"}
        assert list(doc[0].keys()) == ["name", "id", "type", "status", "url"]
        # Written a row at a time, yet the same bytes as one indented document.
        assert r.stdout == json.dumps(doc, indent=2) + "\n"

    @posix_only("strace counts the write() calls")
    @pytest.mark.skipif(shutil.which("strace") is None, reason="no strace")
    @pytest.mark.parametrize("json_mode", [False, True])
    def test_many_rows_are_written_in_blocks(self, vtp, user, json_mode, tmp_path):
        """Thousands of rows reach standard output in a few large writes,
        not one write() per line, and all of them arrive."""
        add_rows(vtp, [app_row(user, str(uuid.uuid4()), f"app-{i}", P) for i in range(3000)])
        trace = tmp_path / "writes.txt"
        argv = ["strace", "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", str(trace)]
        argv += vt_argv("--no-auto-update", "list", *(["--json"] if json_mode else []))
        # LeakSanitizer cannot work under ptrace: a sanitized build counts without it.
        env = dict(vtp.env, ASAN_OPTIONS="detect_leaks=0")
        r = subprocess.run(argv, env=env, cwd=str(vtp.project), capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr
        out = r.stdout.decode()
        rows = json.loads(out) if json_mode else [l for l in out.splitlines() if l.startswith("  [app]")]
        assert len(rows) == 3000
        to_stdout = [l for l in trace.read_text().splitlines() if "write(1," in l]
        # 64 KiB blocks, which the C library hands on in two or three
        # writes each: some dozens of writes at most, against one per row.
        assert len(to_stdout) <= len(rows) // 50, len(to_stdout)

    @pytest.mark.parametrize("word, shown", [(None, "all"), ("widgets", "widgets"), ("apps", "apps")])
    def test_nothing_found(self, vtp, user, word, shown):
        add_rows(vtp, [project_row(user, P, "proj")] if word == "apps" else [])
        r = vtp.run("list", *([word] if word else []))
        assert r.returncode == 0, r.stderr
        assert r.stdout.startswith(f"No {shown} found.\n")
        assert "Deploy your first app: vt deploy" in r.stdout

    def test_unknown_word_in_json_is_an_empty_list(self, vtp, rows):
        r = vtp.run("list", "widgets", "--json")
        assert r.returncode == 0
        assert r.stdout == "[]\n"

    def test_malformed_rows_are_skipped(self, vtp, user):
        vtp.platform.control("graphql/raw_rows", {"rows": [
            {"id": A2, "user_id": user, "chart_name": "vantora-app", "values": {"projectId": "not-a-uuid"},
             "status": "synced"},
            {"id": I2, "user_id": user, "chart_name": "vantora-cert", "values": {}, "status": "synced"},
        ]})
        add_rows(vtp, [app_row(user, A1, "web", P)])
        r = vtp.run("list", "--json")
        assert r.returncode == 0, r.stderr
        assert [d["id"] for d in json.loads(r.stdout)] == [A1]

    def test_first_snapshot_timeout(self, vtp, user):
        vtp.platform.control("graphql/config", {"withhold_data": True})
        started = time.time()
        r = vtp.run("list")
        assert r.returncode == 1
        assert "timeout waiting for resource sync — check your connection" in r.stderr
        assert time.time() - started < 15

    def test_not_logged_in(self, vtp):
        r = vtp.run("list")
        assert r.returncode == 1
        assert "not authenticated — run 'vt login' first" in r.stderr


class TestInfo:
    def test_app_by_name_ignoring_case(self, vtp, rows):
        r = vtp.run("info", "WEB")
        assert r.returncode == 0, r.stderr
        assert r.stdout == (
            "\nvantora-app\n"
            f"  {'ID:':<12}{A1}\n"
            f"  {'Status:':<12}synced\n"
            f"  {'Created:':<12}{row_by_id(vtp, A1)['created_at']}\n"
            f"  {'Updated:':<12}{row_by_id(vtp, A1)['updated_at']}\n"
            f"  {'Name:':<12}web\n"
            f"  {'URL:':<12}{app_url('web', A1)}\n"
            f"  {'Env Vars:':<12}2 set\n"
            "\n")

    def test_project_flag(self, vtp, rows):
        r = vtp.run("info", "--project", "proj")
        assert r.returncode == 0, r.stderr
        assert f"  {'Name:':<12}proj\n" in r.stdout
        assert r.stdout.startswith("\nvantora-project\n")

    def test_id_prints_json_and_masks_secrets(self, vtp, rows):
        r = vtp.run("info", "ignored-name", "--project", "--id", I1)
        assert r.returncode == 0, r.stderr
        doc = json.loads(r.stdout)
        assert doc["id"] == I1 and doc["chart_name"] == "vantora-credential"
        assert doc["values"]["access_token"] == "[REDACTED]"
        assert doc["values"]["refresh_token"] == "[REDACTED]"
        assert doc["values"]["ssh"]["privateKey"] == "[REDACTED]"
        for secret in ("gho_topsecret", "ghr_secret2", "OPENSSH"):
            assert secret not in r.stdout
        assert list(doc.keys()) == ["id", "user_id", "chart_name", "chart_version", "status", "message",
                                    "created_at", "updated_at", "deleted", "values"]

    def test_directory_config_fallback(self, vtp, rows):
        write_config(vtp, _app_id=A2, app="api")
        r = vtp.run("info", "--project", "--json")
        assert r.returncode == 0, r.stderr
        assert json.loads(r.stdout)["values"]["name"] == "api"

    @pytest.mark.parametrize("config, message", [
        (None, "no config found in current directory — provide a name or run 'vt deploy' first"),
        ({"app": "x"}, "invalid config — run 'vt deploy' first"),
        ({"app": "x", "_app_id": str(uuid.UUID(int=7))}, "app not found on server — it may have been deleted"),
    ])
    def test_directory_config_errors(self, vtp, rows, config, message):
        if config is not None:
            (vtp.project / ".vt.json").write_text(json.dumps(config))
        r = vtp.run("info")
        assert r.returncode == 1
        assert message in r.stderr

    def test_multiple_matches(self, vtp, user):
        add_rows(vtp, [app_row(user, A1, "my-app", P), app_row(user, A2, "my-app", P)])
        r = vtp.run("info", "MY-APP")
        assert r.returncode == 1
        assert (f"multiple apps named 'MY-APP' (2 found) — delete a specific one with 'vt delete app --id <id>'. "
                f"IDs: {A1}, {A2}") in r.stderr

    def test_bad_id(self, vtp, rows):
        r = vtp.run("info", "--id", "nope")
        assert r.returncode == 1
        assert "invalid UUID: " in r.stderr


def windows_path(path):
    """How a Windows program under Wine names a Unix path (drive Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


class RecordingBrowser:
    """A program for BROWSER that writes the arguments it got, one a line, to
    a file: a shell script, or a batch file under Wine."""

    def __init__(self, tmp_path):
        self.record = tmp_path / "opened.txt"
        if UNDER_WINE:
            self.program = tmp_path / "browser.bat"
            self.program.write_bytes(f'@echo off\r\n>"{windows_path(self.record)}" echo %*\r\n'.encode())
            self.env = {"BROWSER": windows_path(self.program)}
        else:
            self.program = tmp_path / "browser"
            self.program.write_text(f'#!/bin/sh\nprintf \'%s\\n\' "$#" "$@" > "{self.record}"\n')
            self.program.chmod(0o755)
            self.env = {"BROWSER": str(self.program)}

    def opened(self):
        """The arguments of the one run, or None when it never ran."""
        if not self.record.exists():
            return None
        lines = self.record.read_text().splitlines()
        if UNDER_WINE:
            # A batch file sees its command line, not separate arguments.
            return lines
        count, args = int(lines[0]), lines[1:]
        assert len(args) == count
        return args


class TestOpen:
    @pytest.fixture
    def browser(self, tmp_path):
        return RecordingBrowser(tmp_path)

    def test_by_name_ignoring_case(self, vtp, rows, browser):
        r = vtp.run("open", "WEB", env=browser.env)
        assert (r.returncode, r.stderr) == (0, "")
        assert browser.opened() == [app_url("web", A1)]
        assert r.stdout == f"  ✅  Opened {app_url('web', A1)} in your browser\n"

    def test_app_of_the_directory(self, vtp, rows, browser):
        write_config(vtp, _app_id=A2, app="api")
        r = vtp.run("open", env=browser.env)
        assert r.returncode == 0, r.stderr
        assert browser.opened() == [app_url("api", A2)]

    @pytest.mark.parametrize("args, config, message", [
        (("nope",), None, "app 'nope' not found — deploy it first with 'vt deploy'"),
        ((), None, "no config found in current directory — provide a name or run 'vt deploy' first"),
        ((), {"app": "x"}, "invalid config — run 'vt deploy' first"),
        ((), {"app": "x", "_app_id": P}, f"resource {P} is not an app"),
    ])
    def test_what_info_refuses_opens_nothing(self, vtp, rows, browser, args, config, message):
        if config is not None:
            (vtp.project / ".vt.json").write_text(json.dumps(config))
        r = vtp.run("open", *args, env=browser.env)
        assert r.returncode == 1
        assert r.stderr == f"\n  ❌  Error: {message}\n\n"
        assert browser.opened() is None

    def test_several_apps_of_the_name(self, vtp, user, browser):
        add_rows(vtp, [app_row(user, A1, "my-app", P), app_row(user, A2, "my-app", P)])
        r = vtp.run("open", "my-app", env=browser.env)
        assert r.returncode == 1
        assert "multiple apps named 'my-app' (2 found)" in r.stderr
        assert browser.opened() is None

    def test_json_prints_the_address_and_opens_nothing(self, vtp, rows, browser):
        r = vtp.run("open", "web", "--json", env=browser.env)
        assert (r.returncode, r.stderr) == (0, "")
        assert r.stdout == json.dumps({"url": app_url("web", A1)}, indent=2) + "\n"
        assert browser.opened() is None

    def test_no_browser_prints_the_address(self, vtp, rows, tmp_path):
        missing = tmp_path / ("no-browser.exe" if UNDER_WINE else "no-browser")
        r = vtp.run("open", "web", env={"BROWSER": windows_path(missing) if UNDER_WINE else str(missing)})
        assert (r.returncode, r.stderr) == (0, "")
        lines = r.stdout.splitlines()
        assert lines[0].startswith("  ⚠️  Could not start a browser: ")
        assert lines[1:] == [f"  {'URL:':<12}{app_url('web', A1)}"]

    @pytest.mark.skipif(UNDER_WINE, reason="not on Windows: the default there is cmd's start, not a PATH search")
    def test_without_browser_and_opener_prints_the_address(self, vtp, rows, tmp_path):
        empty = tmp_path / "empty-path"
        empty.mkdir()
        env = {"BROWSER": "", "PATH": str(empty)}
        r = vtp.run("open", "web", env=env)
        assert (r.returncode, r.stderr) == (0, "")
        assert r.stdout == (
            '  ⚠️  Could not start a browser: exec: "xdg-open": executable file not found in $PATH\n'
            f"  {'URL:':<12}{app_url('web', A1)}\n")

    @pytest.mark.skipif(UNDER_WINE, reason="not on Windows: the exit status of a batch file is cmd's")
    def test_failing_browser_prints_the_address(self, vtp, rows, tmp_path):
        failing = tmp_path / "failing"
        failing.write_text("#!/bin/sh\nexit 3\n")
        failing.chmod(0o755)
        r = vtp.run("open", "web", env={"BROWSER": str(failing)})
        assert r.returncode == 0, r.stderr
        assert r.stdout == (f"  ⚠️  Could not start a browser: {failing} exited with status 3\n"
                            f"  {'URL:':<12}{app_url('web', A1)}\n")

    @pytest.mark.parametrize("domain", ["-x.test", "apps.test/../x", "a b.test", "apps.test&calc"])
    def test_hostile_hosting_domain_is_never_handed_on(self, vtp, rows, browser, domain):
        r = vtp.run("open", "web", env={**browser.env, "VT_HOSTING_DOMAIN": domain})
        assert r.returncode == 1
        assert "has no address to open" in r.stderr
        assert browser.opened() is None

    def test_hostile_app_name_still_opens_its_address(self, vtp, user, browser):
        name = "--x file:///etc/passwd"
        add_rows(vtp, [app_row(user, A1, name, P)])
        r = vtp.run("open", "--", name, env=browser.env)
        assert r.returncode == 0, r.stderr
        assert browser.opened() == [app_url(name, A1)]
        assert app_url(name, A1).startswith("https://--x-fileetcpasswd-")


class TestDelete:
    @pytest.mark.parametrize("answer, deleted", [("y\n", True), ("Y\n", True), ("yes\n", False), ("\n", False),
                                                 ("n\n", False)])
    def test_app_confirmation(self, vtp, rows, answer, deleted):
        r = vtp.run("delete", "APPS", "web", input=answer)
        assert r.returncode == 0, r.stderr
        assert r.stdout.startswith("Are you sure you want to delete app 'web'? This cannot be undone. [y/N]: ")
        assert row_by_id(vtp, A1)["deleted"] is deleted
        if deleted:
            assert "Deleted app 'web'" in r.stdout
        else:
            assert r.stdout.endswith("Cancelled.\n")

    def test_force_json_by_name(self, vtp, rows):
        started = time.time()
        r = vtp.run("rm", "app", "web", "--force", "--json")
        assert r.returncode == 0, r.stderr
        assert r.stdout == json.dumps({"id": A1, "name": "web", "status": "deleted", "type": "app"}, indent=2) + "\n"
        assert time.time() - started >= 1.0

    def test_by_id_has_no_name(self, vtp, rows):
        r = vtp.run("delete", "Projects", "--id", P, "--force", "--json")
        assert r.returncode == 1  # the project still has apps
        r = vtp.run("delete", "integrations", "--id", I2, "--force", "--json")
        assert r.returncode == 0, r.stderr
        assert json.loads(r.stdout) == {"id": I2, "status": "deleted", "type": "integrations"}

    def test_project_with_apps_refused_after_confirmation(self, vtp, rows):
        r = vtp.run("delete", "project", "proj", input="y\n")
        assert r.returncode == 1
        assert r.stdout.startswith("Delete project 'proj' and all its apps? [y/N]: ")
        assert ("cannot delete project 'proj': it still has 2 associated apps — delete the apps first "
                "(vt delete app <name>, or vt delete app --id <id>)") in r.stderr
        assert not [m for m in state(vtp)["mutations"] if m["op"] == "delete"]

    def test_empty_project_and_integration(self, vtp, user):
        add_rows(vtp, [project_row(user, P, "proj"), integration_row(user, I1, provider="github")])
        r = vtp.run("delete", "project", "proj", "--force")
        assert r.returncode == 0, r.stderr
        assert "Deleted project 'proj'" in r.stdout
        r = vtp.run("del", "integration", I1.upper(), input="y\n")
        assert r.returncode == 0, r.stderr
        assert r.stdout.startswith(f"Delete integration integration '{I1.upper()}'? [y/N]: ")
        assert row_by_id(vtp, P)["deleted"] and row_by_id(vtp, I1)["deleted"]

    @pytest.mark.parametrize("args, message", [
        (("app",), "please specify a name to delete (e.g., 'vt delete app my-app') or use --id <uuid>"),
        (("ap", "web"), "unknown resource type 'ap' — use 'app', 'project', or 'integration'"),
        (("proj", "web"), "unknown resource type 'proj' — use 'app', 'project', or 'integration'"),
        (("integration", "github"), "please use the integration UUID (integration names aren't unique). "
                                    "Use 'vt list integrations' to find the ID."),
        (("app", "--id", P), f"resource {P} is not an app"),
        (("project", "--id", A1), f"resource {A1} is not a project"),
        (("integration", "--id", P), f"resource {P} is not an integration"),
        (("widget", "--id", P), "unknown resource type 'widget' — use 'app', 'project', or 'integration'"),
        (("app", "--id", str(uuid.UUID(int=9))), f"resource not found: {uuid.UUID(int=9)}"),
        (("widget", "--id", str(uuid.UUID(int=9))), f"resource not found: {uuid.UUID(int=9)}"),
        (("app", "nothing"), "app 'nothing' not found — deploy it first with 'vt deploy'"),
    ])
    def test_refusals(self, vtp, rows, args, message):
        r = vtp.run("delete", *args, "--force")
        assert r.returncode == 1
        assert message in r.stderr
        assert not [m for m in state(vtp)["mutations"] if m["op"] == "delete"]
