"""`vt config`, `config set` and `config unset`: local edits of .vt.json, no platform, no login."""
import json
import os
import stat

import pytest

from conftest import posix_only

APP_ID = "6f1c2d3e-4a5b-4c6d-8e7f-901234567890"
PROJECT_ID = "0a0b0c0d-0e0f-4011-8213-141516171819"

# The file as the client itself writes it (key order, indent, no final newline).
CANONICAL = """{
  "app": "shop",
  "project": "store",
  "_app_id": "6f1c2d3e-4a5b-4c6d-8e7f-901234567890",
  "_project_id": "0a0b0c0d-0e0f-4011-8213-141516171819",
  "port": 3000,
  "publicAccess": {
    "enabled": true,
    "domain": "shop.example.com"
  },
  "env": {
    "DEBUG": "true"
  },
  "resourceTier": "t2",
  "_detected": "nodejs"
}"""

NO_FILE = "no .vt.json found in current directory — run 'vt deploy' first"
SYNC_TIP = "  💡 Run 'vt config sync' to push changes to the server\n"


def write_config(vt, text=CANONICAL):
    (vt.project / ".vt.json").write_text(text, encoding="utf-8")


def read_config(vt):
    return (vt.project / ".vt.json").read_text(encoding="utf-8")


def human_error(text):
    return f"\n  ❌  Error: {text}\n\n"


# ---- show ------------------------------------------------------------------

def test_show_prints_every_setting(vt):
    write_config(vt)
    r = vt.run("config")
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert r.stdout == (
        "\nApp Configuration: shop\n\n"
        "  Project:    store\n"
        "  Port:       3000\n"
        "  Tier:       t2\n"
        "  Public:     on\n"
        "  Domain:     shop.example.com\n"
        "  Env Vars:   \n"
        "    DEBUG=true\n"
        "  Detected:   nodejs\n"
        "\n"
        "  ⚠️  CRITICAL: Make sure your app listens on port 3000 — wrong port = broken deploy!\n"
        "  ⚠️  CRITICAL: Review your Dockerfile — the auto-generated one is a best guess.\n"
        "  💡 Change port:   vt config set port <num>\n"
        "  💡 Edit settings: vt config set tier t2\n"
        "  💡 Push changes:  vt config sync\n"
    )


@pytest.mark.parametrize("alias", ["cfg", "edit", "settings"])
def test_show_of_a_legacy_file_through_an_alias(vt, alias):
    write_config(vt, '{"app": "a", "project": "p", "port": 80, "env": true, "resourceTier": "t1"}')
    r = vt.run(alias)
    assert r.returncode == 0, r.stderr
    assert "  Public:     on\n" in r.stdout  # absent publicAccess reads as enabled
    assert "  Domain:" not in r.stdout
    assert "  Env Vars:   (none)\n" in r.stdout
    assert "Detected:" not in r.stdout


def test_show_in_json_mode_prints_the_record_with_the_file_keys(vt):
    write_config(vt)
    r = vt.run("config", "--json")
    assert r.returncode == 0, r.stderr
    assert r.stdout == CANONICAL + "\n"
    assert r.stderr == ""


def test_show_without_a_file_fails(vt):
    r = vt.run("config")
    assert r.returncode == 1
    assert r.stdout == ""
    assert r.stderr == human_error(NO_FILE)

    r = vt.run("config", "--json")
    assert r.returncode == 1
    assert json.loads(r.stderr) == {"error": NO_FILE}
    assert r.stderr.count("\n") == 1


@pytest.mark.parametrize("text, error", [
    ('{"app": "a", "_app_id": ""}', "invalid .vt.json: invalid UUID length: 0"),
    ('{"project": "p"}', "invalid config: missing app name — run 'vt deploy' first"),
])
def test_show_of_a_broken_file_fails(vt, text, error):
    write_config(vt, text)
    r = vt.run("config")
    assert r.returncode == 1
    assert r.stderr == human_error(error)


def test_show_takes_no_positional_argument(vt):
    write_config(vt)
    r = vt.run("config", "show")
    assert r.returncode == 1
    assert "show" in r.stderr
    assert "App Configuration" not in r.stdout


# ---- set -------------------------------------------------------------------

@pytest.mark.parametrize("args, stdout, changes", [
    (["PORT", "8080"],
     "  ✅  Port set to 8080\n"
     "  ⚠️  IMPORTANT: Your app MUST listen on port 8080 or the deploy WILL FAIL!\n",
     {"port": 8080}),
    (["port", "--", "+443"], "  ✅  Port set to 443\n"
     "  ⚠️  IMPORTANT: Your app MUST listen on port 443 or the deploy WILL FAIL!\n", {"port": 443}),
    (["tier", " T3 "], "  ✅  Tier set to t3\n", {"resourceTier": "t3"}),
    (["ResourceTier", "t1"], "  ✅  Tier set to t1\n", {"resourceTier": "t1"}),
    (["public", "Yes"], "  ✅  Public access turned on\n", {}),
    (["PublicAccess", " OFF"], "  ✅  Public access turned off\n",
     {"publicAccess": {"enabled": False, "domain": "shop.example.com"}}),
    (["public", "0"], "  ✅  Public access turned off\n",
     {"publicAccess": {"enabled": False, "domain": "shop.example.com"}}),
    (["env", "A=b=c"], "  ✅  Env var 'A' set\n", {"env": {"A": "b=c", "DEBUG": "true"}}),
    (["Env", "DEBUG="], "  ✅  Env var 'DEBUG' set\n", {"env": {"DEBUG": ""}}),
])
def test_set_changes_one_setting(vt, args, stdout, changes):
    write_config(vt)
    r = vt.run("config", "set", *args)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert r.stdout == stdout + SYNC_TIP
    want = json.loads(CANONICAL)
    want.update(changes)
    assert json.loads(read_config(vt)) == want


def test_set_domain_turns_public_access_on(vt):
    write_config(vt, CANONICAL.replace('"enabled": true', '"enabled": false'))
    r = vt.run("config", "set", "domain", "api.mydomain.com")
    assert r.returncode == 0, r.stderr
    assert r.stdout == (
        "  ✅  Domain set to api.mydomain.com\n"
        "  💡 Public access automatically enabled — use 'vt config set public off' to disable\n" + SYNC_TIP)
    assert json.loads(read_config(vt))["publicAccess"] == {"enabled": True, "domain": "api.mydomain.com"}


def test_set_writes_the_whole_file_in_the_exact_format(vt):
    write_config(vt, '{"app":"shop","project":"store","_app_id":"%s","_project_id":"%s",'
                     '"port":3000,"publicAccess":true,"env":{"DEBUG":"true"},'
                     '"resourceTier":"t2","_detected":"nodejs","unknown":1}' % (APP_ID.upper(), PROJECT_ID))
    r = vt.run("config", "set", "domain", "shop.example.com")
    assert r.returncode == 0, r.stderr
    assert read_config(vt) == CANONICAL


@posix_only("no POSIX file modes: a file made on Windows takes its directory's ACL")
def test_set_leaves_the_file_readable_by_everyone(vt):
    write_config(vt)
    r = vt.run("config", "set", "port", "8080")
    assert r.returncode == 0, r.stderr
    assert stat.S_IMODE(os.stat(vt.project / ".vt.json").st_mode) == 0o644


def test_set_in_json_mode_prints_nothing(vt):
    write_config(vt)
    r = vt.run("config", "set", "port", "9090", "--json")
    assert r.returncode == 0, r.stderr
    assert (r.stdout, r.stderr) == ("", "")
    assert json.loads(read_config(vt))["port"] == 9090


@pytest.mark.parametrize("args, error", [
    (["port", "0"], "invalid port 0 — must be between 1 and 65535"),
    (["port", "65536"], "invalid port 65536 — must be between 1 and 65535"),
    (["port", "--", "-1"], "invalid port -1 — must be between 1 and 65535"),
    (["port", "abc"], "invalid port 'abc' — must be a number between 1 and 65535"),
    (["port", " 80"], "invalid port ' 80' — must be a number between 1 and 65535"),
    (["public", "maybe"], "invalid value 'maybe' — must be on or off"),
    (["tier", "t4"], "invalid tier 't4' — must be t1, t2, or t3"),
    (["domain", "bad..domain"], "invalid domain 'bad..domain' — must be a valid hostname like 'api.mydomain.com'"),
    (["env", "NOVALUE"], "invalid format — use KEY=VALUE (e.g., 'vt config set env DATABASE_URL=postgres://...')"),
    (["env", "=x"], "env key cannot be empty — use KEY=VALUE"),
    (["env", "1A=x"], "invalid env key '1A' — must start with a letter or underscore and contain only "
                      "letters, numbers, and underscores"),
    (["env", "vt_ai_key=sk"], "security error: VT_AI_KEY is a local CLI credential and must not be deployed "
                              "to the remote server"),
    (["Colour", "red"], "unknown setting 'colour' — valid settings: tier, public, domain, port, env"),
    (["nope"], "unknown setting 'nope' — valid settings: tier, public, domain, port, env"),
    (["tier"], "usage: vt config set tier <t1|t2|t3>"),
    (["PUBLIC"], "usage: vt config set public <on|off>"),
    (["domain"], "usage: vt config set domain <mydomain.com>"),
    (["port"], "usage: vt config set port <number>"),
    (["env"], "usage: vt config set env KEY=VALUE"),
])
def test_set_refuses_bad_input_and_leaves_the_file(vt, args, error):
    write_config(vt)
    r = vt.run("config", "set", *args)
    assert r.returncode == 1
    assert r.stdout == ""
    assert r.stderr == human_error(error)
    assert read_config(vt) == CANONICAL


def test_set_needs_a_setting_and_a_file(vt):
    r = vt.run("config", "set")
    assert r.returncode == 1
    assert "requires at least 1 arg(s), only received 0" in r.stderr

    r = vt.run("config", "set", "port", "8080", "--json")
    assert r.returncode == 1
    assert json.loads(r.stderr) == {"error": NO_FILE}
    assert not (vt.project / ".vt.json").exists()


# ---- unset -----------------------------------------------------------------

def test_unset_removes_the_variable(vt):
    write_config(vt)
    r = vt.run("config", "unset", "ENV", "DEBUG")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "  ✅  Removed env var 'DEBUG'\n" + SYNC_TIP
    doc = json.loads(read_config(vt))
    assert "env" not in doc  # an empty set is left out of the file
    assert vt.run("config").stdout.count("  Env Vars:   (none)\n") == 1


@pytest.mark.parametrize("key", ["MISSING", "debug"])
def test_unset_of_an_absent_key_warns_and_succeeds(vt, key):
    write_config(vt)
    r = vt.run("config", "unset", "env", key)
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"  ⚠️  Env var '{key}' not found\n"
    assert read_config(vt) == CANONICAL


@pytest.mark.parametrize("args", [["env"], ["port", "X"]])
def test_unset_usage(vt, args):
    write_config(vt)
    r = vt.run("config", "unset", *args)
    assert r.returncode == 1
    assert r.stderr == human_error("usage: vt config unset env KEY")
    assert read_config(vt) == CANONICAL


# ---- a hostile project's file on the terminal -----------------------------------

# What would retitle the window and clear the screen, and how it shows.
HOSTILE = "\x1b]0;owned-title\x07\x1b[2J"
SHOWN = "\\x1b]0;owned-title\\a\\x1b[2J"


def test_show_of_a_hostile_file_drives_nothing_and_json_keeps_the_text(vt):
    record = {"app": "shop" + HOSTILE, "project": "store" + HOSTILE, "_app_id": APP_ID, "_project_id": PROJECT_ID,
              "port": 3000, "publicAccess": {"enabled": True, "domain": "shop.example.com" + HOSTILE},
              "env": {"KEY" + HOSTILE: "value" + HOSTILE}, "resourceTier": "t2" + HOSTILE,
              "_detected": "nodejs" + HOSTILE}
    write_config(vt, json.dumps(record, indent=2))
    r = vt.run("config")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(
        f"\nApp Configuration: shop{SHOWN}\n\n"
        f"  Project:    store{SHOWN}\n"
        "  Port:       3000\n"
        f"  Tier:       t2{SHOWN}\n"
        "  Public:     on\n"
        f"  Domain:     shop.example.com{SHOWN}\n"
        "  Env Vars:   \n"
        f"    KEY{SHOWN}=value{SHOWN}\n"
        f"  Detected:   nodejs{SHOWN}\n"
        "\n"), r.stdout
    assert "\x1b" not in r.stdout and "\x07" not in r.stdout
    r = vt.run("config", "--json")
    assert r.returncode == 0, r.stderr
    shown = json.loads(r.stdout)
    assert (shown["app"], shown["_detected"], shown["env"]) == (record["app"], record["_detected"], record["env"])
