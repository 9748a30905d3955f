"""Following a rollout: the status lines of the deploy's wait, and
`vt info --wait` for an app already on the platform."""
import json
import threading
import time

import pytest

from resource_helpers import add_rows, app_row, login, project_row, state, write_config
from test_deploy import deploy, node_project

P = "44444444-4444-4444-8444-444444444444"
A1 = "55555555-5555-4555-8555-555555555551"
PORT_ADVICE = "💡 Check:\n   - Does your app listen on port 8080?"


@pytest.fixture
def user(vtp):
    return login(vtp)


def status_lines(out):
    """The texts of the "Status: ..." info lines (not the info block's
    "Status:" label)."""
    return [line.split("Status: ", 1)[1] for line in out.splitlines() if "ℹ" in line and "Status: " in line]


def set_status(vtp, status, message=None, rid=A1):
    vtp.platform.control("graphql/status", {"id": rid, "status": status, "message": message})


def add_app(vtp, user, status, message=None):
    row = app_row(user, A1, "web", P, status=status, ports=[{"expose": True, "number": 8080}],
                  publicAccess={"enabled": True, "domain": ""})
    row["message"] = message
    add_rows(vtp, [project_row(user, P, "proj"), row])


def later(delay, *steps):
    """Runs the (vtp, status, message) steps one after the other, `delay`
    seconds apart, beside the command under test."""
    def run():
        for vtp, status, message in steps:
            time.sleep(delay)
            set_status(vtp, status, message)
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


class TestDeployShowsTheRollout:
    def test_each_new_status_once(self, vtp, user):
        node_project(vtp.project)
        vtp.platform.control("graphql/outcome", {"name": "project", "status": "synced", "pending": 0.8,
                                                 "syncing": 1.2})
        r = deploy(vtp)
        assert r.returncode == 0, r.stdout + r.stderr
        assert status_lines(r.stdout) == ["pending", "syncing", "synced"]
        wait_at = r.stdout.index("Waiting for deployment to complete")
        assert wait_at < r.stdout.index("Status: pending") < r.stdout.index("Deploy complete!")

    def test_a_redeploy_does_not_show_the_old_state(self, vtp, user):
        node_project(vtp.project)
        assert deploy(vtp).returncode == 0
        r = deploy(vtp)
        assert r.returncode == 0, r.stdout + r.stderr
        assert status_lines(r.stdout) == ["pending", "syncing", "synced"]

    def test_a_failure_shows_its_message(self, vtp, user):
        node_project(vtp.project)
        vtp.platform.control("graphql/outcome", {"name": "project", "status": "crashloopbackoff",
                                                 "message": "exit code 1\x1b[31m"})
        r = deploy(vtp)
        assert r.returncode == 1
        # The platform's words reach the terminal with their escapes shown, not obeyed.
        assert "Status: crashloopbackoff — exit code 1\\x1b[31m\n" in r.stdout
        assert "\x1b[31m\n" not in r.stdout

    def test_nothing_new_in_json_mode(self, vtp, user):
        node_project(vtp.project)
        (vtp.project / "Dockerfile").write_text(
            "FROM node:20-alpine\nWORKDIR /app\nCOPY package.json server.js ./\nUSER node\nEXPOSE 3000\n"
            "CMD [\"node\", \"server.js\"]\n")
        (vtp.project / ".dockerignore").write_text(".env\n*.env\n.git\n*.pem\n*.key\n")
        r = deploy(vtp, "--json")
        assert r.returncode == 0, r.stdout + r.stderr
        # One document and nothing else, as before.
        assert json.loads(r.stdout)["status"] == "deployed"
        assert r.stderr == ""


class TestInfoWait:
    @pytest.mark.parametrize("status, message, code, error", [
        ("synced", None, 0, ""),
        ("failed", "image pull failed", 1, "❌  deployment failed: image pull failed\n\n" + PORT_ADVICE),
        ("crashloopbackoff", "quota exceeded", 1, "❌  deployment failed: quota exceeded\n\n💡 Resource limit reached"),
        ("Error", None, 1, "❌  deployment failed: unknown error"),
    ])
    def test_a_final_status_ends_at_once(self, vtp, user, status, message, code, error):
        add_app(vtp, user, status, message)
        started = time.monotonic()
        r = vtp.run("info", "web", "--wait", "--timeout", "1h")
        assert time.monotonic() - started < 5
        assert r.returncode == code, r.stdout + r.stderr
        assert status in r.stdout and status_lines(r.stdout) == []
        assert error in r.stderr
        assert "Waiting for the rollout" not in r.stdout

    def test_follows_a_rollout_to_synced(self, vtp, user):
        add_app(vtp, user, "pending")
        t = later(0.8, (vtp, "syncing", None), (vtp, "syncing", "pulling image"), (vtp, "synced", None))
        r = vtp.run("info", "web", "--wait")
        t.join()
        assert r.returncode == 0, r.stdout + r.stderr
        assert "Waiting for the rollout of web to finish (at most 15m0s)..." in r.stdout
        assert status_lines(r.stdout) == ["syncing", "syncing — pulling image", "synced"]
        # The info block came first, with the status it had then.
        assert r.stdout.index("pending") < r.stdout.index("Waiting for the rollout")

    def test_follows_a_rollout_to_failure(self, vtp, user):
        add_app(vtp, user, "syncing")
        t = later(0.8, (vtp, "crashloopbackoff", "back-off restarting"))
        r = vtp.run("info", "--wait", "web")
        t.join()
        assert r.returncode == 1
        assert "Status: crashloopbackoff — back-off restarting" in r.stdout
        assert "❌  deployment failed: back-off restarting\n\n" + PORT_ADVICE in r.stderr

    def test_a_rollout_over_before_the_first_look_still_counts(self, vtp, user):
        """Seen pending, synced by the first tick: that is the end of this
        rollout, not an old state to wait past."""
        add_app(vtp, user, "pending")
        t = later(0.1, (vtp, "synced", None))
        started = time.monotonic()
        r = vtp.run("info", "web", "--wait", "--timeout", "20s")
        t.join()
        assert r.returncode == 0, r.stdout + r.stderr
        assert time.monotonic() - started < 10

    @pytest.mark.parametrize("timeout, shown", [("2s", "2s"), ("1500ms", "1.5s")])
    def test_times_out(self, vtp, user, timeout, shown):
        add_app(vtp, user, "syncing")
        started = time.monotonic()
        r = vtp.run("info", "web", "--wait", "--timeout", timeout)
        elapsed = time.monotonic() - started
        assert r.returncode == 1
        assert f"timed out after {shown} waiting for web" in r.stderr
        assert elapsed < 8

    def test_json_is_the_final_document(self, vtp, user):
        add_app(vtp, user, "pending")
        t = later(0.8, (vtp, "syncing", None), (vtp, "synced", None))
        r = vtp.run("info", "web", "--wait", "--json")
        t.join()
        assert r.returncode == 0, r.stderr
        doc = json.loads(r.stdout)
        assert doc["id"] == A1 and doc["status"] == "synced"
        assert "Status:" not in r.stdout

    def test_json_timeout_prints_the_document_as_it_stands(self, vtp, user):
        add_app(vtp, user, "syncing", "still pulling")
        r = vtp.run("info", "web", "--wait", "--timeout", "1s", "--json")
        assert r.returncode == 1
        doc = json.loads(r.stdout)
        assert doc["status"] == "syncing" and doc["message"] == "still pulling"
        assert json.loads(r.stderr)["error"] == "timed out after 1s waiting for web"

    def test_json_failure_prints_the_document_and_the_error(self, vtp, user):
        add_app(vtp, user, "failed", "boom")
        r = vtp.run("info", "web", "--wait", "--json")
        assert r.returncode == 1
        assert json.loads(r.stdout)["status"] == "failed"
        assert json.loads(r.stderr)["error"].startswith("❌  deployment failed: boom")

    def test_the_directory_app(self, vtp, user):
        add_app(vtp, user, "synced")
        write_config(vtp, _app_id=A1, _project_id=P)
        r = vtp.run("info", "--wait")
        assert r.returncode == 0, r.stdout + r.stderr
        assert "web" in r.stdout

    @pytest.mark.parametrize("args, error", [
        (("--timeout", "10"), 'invalid argument "10" for "--timeout" flag: time: missing unit in duration "10"'),
        (("--timeout", "soon"), 'invalid argument "soon" for "--timeout" flag: time: invalid duration "soon"'),
        (("--timeout", "5d"), 'invalid argument "5d" for "--timeout" flag: time: unknown unit "d" in duration "5d"'),
        (("--timeout=-1m",), 'invalid argument "-1m0s" for "--timeout" flag: a timeout cannot be negative'),
    ])
    def test_bad_durations_are_flag_errors(self, vtp, user, args, error):
        r = vtp.run("info", "web", "--wait", *args)
        assert r.returncode == 1
        assert error in r.stderr
        assert state(vtp)["connections"] == 0

    def test_wait_by_id_is_refused_before_connecting(self, vtp, user):
        r = vtp.run("info", "--id", A1, "--wait")
        assert r.returncode == 1
        assert "--wait follows an app by its name or .vt.json, not by --id" in r.stderr
        assert state(vtp)["connections"] == 0

    def test_not_an_app(self, vtp, user):
        add_app(vtp, user, "synced")
        r = vtp.run("info", "--project", "proj", "--wait")
        assert r.returncode == 1
        assert f"resource {P} is not an app" in r.stderr

    def test_the_app_is_deleted_while_waiting(self, vtp, user):
        add_app(vtp, user, "syncing")
        # Deleted by a second vt, through the platform's own mutation.
        t = threading.Thread(target=lambda: (time.sleep(0.8), vtp.run("delete", "app", "web", "--force")),
                             daemon=True)
        t.start()
        r = vtp.run("info", "web", "--wait", "--timeout", "20s")
        t.join()
        assert r.returncode == 1
        assert "app not found on server — it may have been deleted" in r.stderr

    def test_without_wait_nothing_changes(self, vtp, user):
        add_app(vtp, user, "syncing")
        r = vtp.run("info", "web")
        assert r.returncode == 0
        assert "Waiting" not in r.stdout and status_lines(r.stdout) == []
