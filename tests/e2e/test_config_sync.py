"""vt config sync: the push of .vt.json onto the running app, and the
subscription staying alive while the command waits."""
import json
import threading
import time

import pytest

from resource_helpers import add_rows, app_row, app_url, login, project_row, row_by_id, state, wait_for, write_config

P = "44444444-4444-4444-8444-444444444444"
A = "55555555-5555-4555-8555-555555555551"


@pytest.fixture
def app(vtp):
    user = login(vtp)
    add_rows(vtp, [project_row(user, P, "proj"),
                   app_row(user, A, "web", P, env={"OLD": "1"}, ports=[{"expose": True, "number": 3000}],
                           publicAccess={"enabled": True, "domain": "old.example.com"},
                           source={"enabled": True, "url": "s3://src"}, resourceTier="t1")])
    return user


def updates(vtp):
    return [m["variables"] for m in state(vtp)["mutations"] if m["op"] == "update"]


def test_synced_pushes_the_local_settings(vtp, app):
    write_config(vtp, _app_id=A, app="web", port=8080, resourceTier="t2", env={"NEW": "x"},
                 publicAccess={"enabled": True, "domain": ""})
    r = vtp.run("config", "sync")
    assert r.returncode == 0, r.stderr
    assert "Updating app configuration on server..." in r.stdout
    assert "Your app MUST listen on port 8080 or the deploy will fail!" in r.stdout
    assert "Configuration synced to server!" in r.stdout
    assert r.stdout.endswith(f"  {'URL:':<12}{app_url('web', A)}\n")
    [sent] = updates(vtp)
    assert sent["id"] == A
    values = sent["values"]
    assert values["env"] == {"NEW": "x"}
    assert values["ports"] == [{"expose": True, "number": 8080}]
    assert values["resourceTier"] == "t2"
    assert values["publicAccess"] == {"enabled": True, "domain": "old.example.com"}
    assert values["source"] == {"enabled": True, "url": "s3://src"}
    assert list(values) == ["name", "projectId", "source", "container", "env", "ports", "publicAccess",
                            "resourceTier"]


def test_json_result(vtp, app):
    write_config(vtp, _app_id=A, app="web", publicAccess={"enabled": False, "domain": ""})
    r = vtp.run("config", "sync", "--json")
    assert r.returncode == 0, r.stderr
    assert r.stdout == json.dumps({"app": "web", "id": A, "status": "synced"}, indent=2) + "\n"
    assert updates(vtp)[0]["values"]["publicAccess"] == {"enabled": False, "domain": ""}


def test_empty_env_removes_server_variables(vtp, app):
    write_config(vtp, _app_id=A, app="web")
    r = vtp.run("config", "sync")
    assert r.returncode == 0, r.stderr
    assert updates(vtp)[0]["values"]["env"] == {}
    assert row_by_id(vtp, A)["values"]["env"] == {}


def test_failed_rollout_reports_the_message(vtp, app):
    vtp.platform.control("graphql/outcome", {"id": A, "status": "failed", "message": "image pull failed"})
    write_config(vtp, _app_id=A, app="web")
    r = vtp.run("config", "sync")
    assert r.returncode == 1
    assert "❌  config update failed: image pull failed" in r.stderr


def test_without_app_id_fails_before_the_platform(vtp, app):
    write_config(vtp, app="web")
    r = vtp.run("config", "sync")
    assert r.returncode == 1
    assert "no app ID in config — run 'vt deploy' first" in r.stderr
    assert state(vtp)["connections"] == 0


def test_unknown_app(vtp, app):
    write_config(vtp, _app_id="55555555-5555-4555-8555-55555555555f", app="web")
    r = vtp.run("config", "sync")
    assert r.returncode == 1
    assert "app not found on server: resource not found: 55555555-5555-4555-8555-55555555555f" in r.stderr


def run_in_background(vtp, *args):
    result = {}
    t = threading.Thread(target=lambda: result.update(r=vtp.run(*args, timeout=120)))
    t.start()
    return t, result


def distinct_starts(vtp):
    return len({s["id"] for s in state(vtp)["starts"]})


# ---- the subscription while waiting -------------------------------------------

def test_dropped_websocket_mid_wait_still_ends_synced(vtp, app):
    vtp.platform.control("graphql/outcome", {"id": A, "pending": 1.0, "syncing": 3.0})
    write_config(vtp, _app_id=A, app="web")
    t, result = run_in_background(vtp, "config", "sync")
    wait_for(lambda: updates(vtp))
    time.sleep(0.3)
    vtp.platform.control("graphql/drop")
    t.join()
    r = result["r"]
    assert r.returncode == 0, r.stderr
    assert "Configuration synced to server!" in r.stdout
    st = state(vtp)
    assert st["connections"] == 2
    assert distinct_starts(vtp) == 2  # the subscription was started again under a fresh id


def test_server_error_restarts_the_subscription(vtp, app):
    vtp.platform.control("graphql/outcome", {"id": A, "pending": 1.0, "syncing": 2.0})
    write_config(vtp, _app_id=A, app="web")
    t, result = run_in_background(vtp, "config", "sync")
    wait_for(lambda: updates(vtp))
    vtp.platform.control("graphql/sub_error", {"message": "query timed out"})
    t.join()
    assert result["r"].returncode == 0, result["r"].stderr
    st = state(vtp)
    assert st["connections"] == 1
    assert distinct_starts(vtp) == 2


def test_silence_after_keepalives_counts_as_dropped(vtp, app):
    # One connection falls silent after its first result set; the rollout
    # outlasts the 30 s silence limit so the fresh subscription sees it end.
    vtp.platform.control("graphql/config", {"keepalive": 1.0, "silence_after_ka": True})
    vtp.platform.control("graphql/outcome", {"id": A, "pending": 1.0, "syncing": 38.0})
    write_config(vtp, _app_id=A, app="web")
    r = vtp.run("config", "sync", timeout=120)
    assert r.returncode == 0, r.stderr
    assert state(vtp)["connections"] == 2
    assert distinct_starts(vtp) == 2


def test_refused_init_is_reported_and_not_redialled(vtp, app):
    vtp.platform.control("graphql/config", {"refuse_init": "account suspended"})
    started = time.time()
    r = vtp.run("list")
    assert r.returncode == 1
    assert "account suspended" in r.stderr
    assert time.time() - started < 5
    time.sleep(1.0)
    assert state(vtp)["connections"] == 1


def test_stop_is_sent_when_the_command_ends(vtp, app):
    r = vtp.run("list")
    assert r.returncode == 0, r.stderr
    st = state(vtp)
    assert {s["id"] for s in st["starts"]} == set(st["stops"])
    assert st["inits"][0]["x-hasura-user-id"] == app
    assert st["inits"][0]["Authorization"].startswith("Bearer ")


def test_server_selecting_no_subprotocol_is_accepted(vtp, app):
    vtp.platform.control("graphql/config", {"select_subprotocol": False})
    r = vtp.run("list", "--json")
    assert r.returncode == 0, r.stderr
    assert [d["name"] for d in json.loads(r.stdout)] == ["web", "proj"]
