"""vt config pull: the app's settings on the platform copied into .vt.json,
named but never shown."""
import json

import pytest

from resource_helpers import add_rows, app_row, login, project_row, state, write_config

P = "44444444-4444-4444-8444-444444444444"
A = "55555555-5555-4555-8555-555555555551"
A2 = "55555555-5555-4555-8555-555555555552"
SECRET = "postgres://admin:hunter2@db"


@pytest.fixture
def app(vtp):
    user = login(vtp)
    add_rows(vtp, [project_row(user, P, "proj"),
                   app_row(user, A, "web", P, env={"DATABASE_URL": SECRET, "DEBUG": "1"},
                           ports=[{"expose": True, "number": 8080}],
                           publicAccess={"enabled": True, "domain": "web.example.com"}, resourceTier="t2")])
    return user


def stored(vtp):
    return json.loads((vtp.project / ".vt.json").read_text())


def test_pulls_what_runs_and_names_it(vtp, app):
    write_config(vtp, _app_id=A, _project_id=P, port=3000, env={"DEBUG": "0", "LOCAL": "x"},
                 publicAccess={"enabled": False, "domain": ""})
    r = vtp.run("config", "pull")
    assert r.returncode == 0, r.stderr
    assert "Added: domain, env.DATABASE_URL\n" in r.stdout
    assert "Changed: port, public, tier, env.DEBUG\n" in r.stdout
    assert "Run 'vt config sync' to push changes to the server" in r.stdout
    for value in (SECRET, "hunter2", "8080", "web.example.com"):
        assert value not in r.stdout + r.stderr
    cfg = stored(vtp)
    assert cfg["port"] == 8080 and cfg["resourceTier"] == "t2"
    assert cfg["publicAccess"] == {"enabled": True, "domain": "web.example.com"}
    # The variables as .vt.json keeps them; one not on the platform yet stays.
    assert cfg["env"] == {"DATABASE_URL": SECRET, "DEBUG": "1", "LOCAL": "x"}
    assert cfg["_app_id"] == A and cfg["app"] == "web"
    # Nothing was sent: pulling only reads.
    assert state(vtp)["mutations"] == []

    again = vtp.run("config", "pull")
    assert again.returncode == 0, again.stderr
    assert "No changes" in again.stdout and "Added" not in again.stdout


def test_the_file_is_written_as_config_set_writes_it(vtp, app):
    write_config(vtp, _app_id=A, port=8080, resourceTier="t2", env={"DATABASE_URL": SECRET, "DEBUG": "1"},
                 publicAccess={"enabled": True, "domain": ""})
    assert vtp.run("config", "pull").returncode == 0
    pulled = (vtp.project / ".vt.json").read_text()
    # The same record through config set: byte for byte the same file.
    write_config(vtp, _app_id=A, port=8080, resourceTier="t2", env={"DATABASE_URL": SECRET, "DEBUG": "1"},
                 publicAccess={"enabled": True, "domain": ""})
    assert vtp.run("config", "set", "domain", "web.example.com").returncode == 0
    assert (vtp.project / ".vt.json").read_text() == pulled


def test_json_names_only(vtp, app):
    write_config(vtp, _app_id=A, port=8080, resourceTier="t2", publicAccess={"enabled": True, "domain": ""})
    r = vtp.run("config", "pull", "--json")
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == {"added": ["domain", "env.DATABASE_URL", "env.DEBUG"], "changed": []}
    assert SECRET not in r.stdout
    r2 = vtp.run("config", "pull", "--json")
    assert r2.stdout == json.dumps({"added": [], "changed": []}, indent=2) + "\n"


def test_by_name_when_the_record_has_no_id(vtp, app):
    write_config(vtp, app="web")
    r = vtp.run("config", "pull", "--name", "WEB")
    assert r.returncode == 0, r.stderr
    cfg = stored(vtp)
    assert cfg["port"] == 8080 and cfg["env"]["DEBUG"] == "1"
    assert cfg["_app_id"] == "00000000-0000-0000-0000-000000000000"


@pytest.mark.parametrize("config, args, error", [
    (None, (), "no .vt.json found in current directory — run 'vt deploy' first"),
    ({}, (), "no app ID in config — run 'vt deploy' first or give --name NAME"),
    ({}, ("--name", "nope"), "app 'nope' not found — deploy it first with 'vt deploy'"),
    ({"_app_id": A2}, (), "app not found on server — it may have been deleted"),
    ({"_app_id": P}, (), f"resource {P} is not an app"),
])
def test_errors(vtp, app, config, args, error):
    if config is not None:
        write_config(vtp, **config)
    before = (vtp.project / ".vt.json").read_text() if config is not None else None
    r = vtp.run("config", "pull", *args)
    assert r.returncode == 1
    assert error in r.stderr
    if before is not None:
        assert (vtp.project / ".vt.json").read_text() == before


def test_no_id_fails_before_contacting_the_platform(vtp, app):
    write_config(vtp)
    connections = state(vtp)["connections"]
    assert vtp.run("config", "pull").returncode == 1
    assert state(vtp)["connections"] == connections


def test_two_apps_of_the_name(vtp, app):
    add_rows(vtp, [app_row(app, A2, "web", P)])
    write_config(vtp)
    r = vtp.run("config", "pull", "--name", "web")
    assert r.returncode == 1
    assert "multiple apps named 'web' (2 found)" in r.stderr


def test_hostile_platform_values_are_left_out_and_escaped(vtp):
    user = login(vtp)
    add_rows(vtp, [app_row(user, A, "web", P, env={"BAD\x1b[2J": "v", "OK": "v"}, resourceTier="t9\x07",
                           ports=[{"expose": True, "number": 70000}])])
    write_config(vtp, _app_id=A, port=3000)
    r = vtp.run("config", "pull")
    assert r.returncode == 0, r.stderr
    assert "\x1b" not in r.stdout and "\x07" not in r.stdout
    assert "Not pulled: port:" in r.stdout and "Not pulled: tier:" in r.stdout
    assert "Not pulled: env.BAD\\x1b[2J:" in r.stdout
    cfg = stored(vtp)
    assert cfg["port"] == 3000 and cfg["resourceTier"] == "t1" and cfg["env"] == {"OK": "v"}
