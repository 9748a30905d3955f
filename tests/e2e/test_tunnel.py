"""tunnel start and tunnel list."""
import pytest

from auth_helpers import login


def error_text(result):
    return result.stderr.split("Error: ", 1)[1].rstrip("\n")


@pytest.mark.parametrize("args,shown", [
    (["my-api", "--port", "3000"], "my-api → http://localhost:3000"),
    (["my-api"], "my-api → http://localhost:8080"),
    (["a" * 63, "-p", "-1"], "a" * 63 + " → http://localhost:-1"),
])
def test_start_announces_then_fails(vtp, args, shown):
    login(vtp)
    r = vtp.run("tunnel", "start", *args)
    assert r.returncode == 1
    assert r.stdout == f"  ℹ️   Starting tunnel: {shown}\n"
    assert error_text(r) == "tunnel failed to start — the server did not assign a domain"


@pytest.mark.parametrize("name", ["a" * 64, "my_api", "-api", "api-", ""])
def test_start_refuses_bad_names_before_the_login(vt, name):
    r = vt.run("tunnel", "start", "--", name)
    assert r.returncode == 1
    assert r.stdout == ""
    assert error_text(r) == "tunnel name must contain only letters, numbers, and hyphens"


def test_start_without_login(vtp):
    r = vtp.run("tunnel", "start", "my-api")
    assert r.returncode == 1
    assert r.stdout == ""
    assert error_text(r) == "authentication required — run 'vt login' first"


@pytest.mark.parametrize("args,count", [([], 0), (["a", "b"], 2)])
def test_start_needs_exactly_one_name(vt, args, count):
    r = vt.run("tunnel", "start", *args)
    assert r.returncode == 1
    assert f"accepts 1 arg(s), received {count}" in r.stderr


def test_list(vtp):
    r = vtp.run("tunnel", "list")
    assert r.returncode == 1
    assert error_text(r) == "authentication required — run 'vt login' first"
    login(vtp)
    r = vtp.run("tunnel", "list")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "No active tunnels.\n  💡 Start one: vt tunnel start <name> --port <port>\n"
    r = vtp.run("tunnel", "ls", "--json")
    assert r.returncode == 0
    assert r.stdout == "[]\n"
