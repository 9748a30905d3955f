"""signup, login, whoami and logout against the fake auth service."""
import json
import subprocess
import time

import pytest

from conftest import posix_only, vt_argv
from terminal import run_on_pty, shown

from auth_helpers import create_user, login, protect, stored_login, write_login, unprotect, file_key

EMAIL = "dev@example.com"
PASSWORD = "s3cret-pass"


def error_text(result):
    return result.stderr.split("Error: ", 1)[1].rstrip("\n") if "Error: " in result.stderr else result.stderr


def test_signup_whoami_logout_console(vtp):
    r = vtp.run("signup", "--email", EMAIL, "--password", PASSWORD)
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"  ✅  Account created! Logged in as {EMAIL}\n  💡 Deploy your first app: vt deploy\n"
    record = stored_login(vtp)["token"]
    user_id = record["userId"]
    assert record["accessToken"].startswith("at-")

    r = vtp.run("whoami")
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"  ✅  Logged in as {EMAIL}\n   User ID: {user_id}\n"

    renewed = stored_login(vtp)["token"]  # whoami renewed the tokens
    assert renewed["refreshToken"] != record["refreshToken"]
    r = vtp.run("logout")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "  ✅  Logged out. See you soon!\n"
    assert not vtp.credential_file.exists()
    signout = vtp.platform.requests("/auth/signout")
    assert len(signout) == 1
    # Only the refresh token leaves with the sign-out, and no Authorization.
    assert json.loads(signout[0]["body"]) == {"refreshToken": renewed["refreshToken"]}
    assert "Authorization" not in signout[0]["headers"]
    assert signout[0]["headers"]["Content-Type"] == "application/json"


def test_json_documents(vtp):
    user = create_user(vtp.platform, EMAIL, PASSWORD)
    r = vtp.run("login", "--json", "-e", EMAIL, "-p", PASSWORD)
    assert r.returncode == 0, r.stderr
    assert r.stdout == json.dumps({"email": EMAIL, "status": "logged_in", "userId": user["id"]}, indent=2) + "\n"

    r = vtp.run("whoami", "--json")
    assert json.loads(r.stdout) == {"email": EMAIL, "emailVerified": True, "status": "authenticated",
                                    "userId": user["id"]}

    r = vtp.run("logout", "--json")
    assert r.returncode == 0
    assert r.stdout == '{\n  "status": "logged_out"\n}\n'

    r = vtp.run("whoami", "--json")
    assert r.returncode == 0
    assert r.stdout == '{\n  "status": "not_authenticated"\n}\n'
    assert "config file not found, using defaults" in r.stderr

    r = vtp.run("signup", "--json", "-e", "new@example.com", "-p", PASSWORD)
    assert json.loads(r.stdout) == {"email": "new@example.com", "loggedIn": True, "status": "signed_up"}


def test_prompts_read_piped_answers(vtp):
    create_user(vtp.platform, EMAIL, PASSWORD)
    r = vtp.run("login", input=f"{EMAIL}\n{PASSWORD}\n")
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"Email: Password: \n  ✅  Logged in as {EMAIL}\n  💡 Deploy your app: vt deploy\n"

    r = vtp.run("login", "--json", "--password", PASSWORD, input=f"{EMAIL}\n")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("Email: {\n")


def test_password_typed_at_a_terminal_is_not_shown(vtp):
    # Linux: a pseudo-terminal. Windows: the console Wine puts in front of
    # it, which redraws every character it writes: what it shows is compared.
    create_user(vtp.platform, EMAIL, PASSWORD)
    code, out, _ = run_on_pty(vt_argv("--no-auto-update", "login"), dict(vtp.env, TERM="xterm"),
                              answer=[("Email:", EMAIL + "\r"), ("Password:", PASSWORD + "\r")], timeout=60)
    screen = shown(out).decode("utf-8", "replace")
    assert code == 0, screen
    assert "Logged in as " + EMAIL in screen
    assert EMAIL + "\n" in screen  # the e-mail address was echoed as typed ...
    assert PASSWORD not in screen  # ... and the password, read with the same terminal, was not


@pytest.mark.parametrize("args,message", [
    (["login", "-e", "dev@localhost", "-p", "x"], "invalid email address: dev@localhost"),
    (["login", "-e", " dev@example.com", "-p", "x"], "invalid email address:  dev@example.com"),
    (["login", "-e", "   ", "-p", "x"], "email is required"),
    (["signup", "-e", EMAIL, "-p", "1234567"], "password must be at least 8 characters long"),
])
def test_validation_errors_send_nothing(vtp, args, message):
    r = vtp.run(*args)
    assert r.returncode == 1
    assert error_text(r) == message
    assert vtp.platform.requests("/auth/signin/email-password") == []
    assert vtp.platform.requests("/auth/signup/email-password") == []


def test_short_passwords_go_to_the_service_on_login_and_multibyte_counts_bytes(vtp):
    r = vtp.run("login", "-e", EMAIL, "-p", "short")
    assert r.returncode == 1
    assert len(vtp.platform.requests("/auth/signin/email-password")) == 1
    r = vtp.run("signup", "-e", EMAIL, "-p", "ääää")
    assert r.returncode == 0, r.stderr


def test_signup_waiting_for_verification_stores_nothing(vtp):
    vtp.platform.control("auth/config", {"requireVerification": True})
    r = vtp.run("signup", "-e", EMAIL, "-p", PASSWORD)
    assert r.returncode == 0, r.stderr
    assert r.stdout == ("  ℹ️   Sign up successful! Please check your email for verification.\n"
                        "  💡 Deploy your first app: vt deploy\n")
    assert not vtp.credential_file.exists()
    r = vtp.run("signup", "--json", "-e", "other@example.com", "-p", PASSWORD)
    assert r.stdout == '{\n  "status": "signed_up"\n}\n'


def test_refused_logins_carry_the_service_answer(vtp):
    create_user(vtp.platform, EMAIL, PASSWORD)
    create_user(vtp.platform, "mfa@example.com", PASSWORD, mfa=True)
    r = vtp.run("login", "-e", EMAIL, "-p", "wrong-password")
    assert r.returncode == 1
    assert error_text(r) == (
        'login failed: sign in request failed: failed to decode response: request failed with status 401: '
        '{"status": 401, "error": "invalid-email-password", "message": "Incorrect email or password"}')
    r = vtp.run("login", "-e", "mfa@example.com", "-p", PASSWORD)
    assert error_text(r) == "login failed: MFA required: invalid credentials"
    assert not vtp.credential_file.exists()


@pytest.mark.parametrize("script,expected", [
    (dict(status=200, body="<html>busy</html>"),
     "login failed: sign in request failed: failed to decode response: failed to unmarshal body: "
     "failed to unmarshal: invalid character '<' looking for beginning of value"),
    (dict(status=200, body='{"session": "yes"}'),
     "login failed: sign in request failed: failed to decode response: failed to unmarshal body: "
     "failed to unmarshal: json: cannot unmarshal string into Go struct field .session of type nhost.Session"),
    (dict(status=200, body='{"session": null, "mfa": null}'),
     "login failed: no session in response: invalid credentials"),
    (dict(status=502, body=""),
     "login failed: sign in request failed: failed to decode response: request failed with status 502: "),
])
def test_malformed_answers(vtp, script, expected):
    vtp.platform.script("/auth/signin/email-password", **script)
    r = vtp.run("login", "-e", EMAIL, "-p", PASSWORD)
    assert r.returncode == 1
    assert error_text(r) == expected.rstrip()


def test_unreachable_service(vtp):
    url = "https://127.0.0.1:9/auth"
    r = vtp.run("login", "-e", EMAIL, "-p", PASSWORD, env={"VT_AUTH_URL": url})
    assert r.returncode == 1
    assert error_text(r) == (f'login failed: sign in request failed: failed to send request: Post "{url}/signin/'
                             'email-password": dial tcp 127.0.0.1:9: connect: connection refused')


def test_slow_service_hits_the_30_second_limit(vtp):
    vtp.platform.script("/auth/signin/email-password", delay=40)
    started = time.time()
    r = vtp.run("login", "-e", EMAIL, "-p", PASSWORD)
    assert r.returncode == 1
    assert time.time() - started < 38
    assert error_text(r).endswith("context deadline exceeded (Client.Timeout exceeded while awaiting headers)")
    assert "failed to send request" in error_text(r)


def test_expired_token_is_refreshed_and_stored(vtp):
    create_user(vtp.platform, EMAIL, PASSWORD)
    write_login(vtp, vtp.platform.control("auth/session", {"email": EMAIL}), expires_in=-60)
    r = vtp.run("whoami", "--json")
    assert json.loads(r.stdout)["status"] == "authenticated"
    # One refresh whose result is dropped (the check), one that is kept.
    refreshes = vtp.platform.requests("/auth/token")
    assert len(refreshes) == 2
    live = vtp.platform.call("GET", "/_control/auth/state")["refreshTokens"]
    assert stored_login(vtp)["token"]["refreshToken"] in live


def test_refresh_refused_means_not_logged_in(vtp):
    login(vtp)
    vtp.platform.control("auth/revoke")
    write_login(vtp, {"accessToken": "at-old", "refreshToken": "gone", "accessTokenExpiresIn": 0,
                      "user": {"id": "u"}}, expires_in=-5)
    r = vtp.run("whoami")
    assert r.returncode == 0
    assert r.stdout == "Not logged in. Run 'vt login' to get started.\n"


def test_credential_file_is_plain_during_a_run_and_protected_after(vtp):
    login(vtp)
    vtp.platform.script("/auth/token", delay=1.5, passthrough=True)
    proc = subprocess.Popen(vt_argv("whoami", "--no-auto-update"), env=vtp.env, cwd=str(vtp.project), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.8)
    during = vtp.credential_file.read_bytes()
    proc.communicate(timeout=30)
    assert proc.returncode == 0
    assert json.loads(during)["token"]["accessToken"].startswith("at-")
    after = vtp.credential_file.read_bytes()
    assert after.startswith(b"VT_ENC:")
    assert json.loads(unprotect(after))["token"]["userId"]


@posix_only("no POSIX file modes: a Windows user's AppData is private to that user by its ACL")
def test_credential_file_is_private_to_its_owner(vtp):
    login(vtp)
    r = vtp.run("whoami")
    assert r.returncode == 0, r.stderr
    assert oct(vtp.credential_file.stat().st_mode & 0o777) == "0o600"
    assert oct(vtp.credential_file.parent.stat().st_mode & 0o777) == "0o755"


@pytest.mark.parametrize("args, status", [
    (("whoami",), 0),
    (("--help",), 0),
    (("whoami", "--help"), 0),
    (("--version",), 0),
    (("whoami", "--bogus"), 1),   # a flag error
    (("no-such-command",), 1),    # an unknown command
    (("logs",), 1),               # the command's own error (no .vt.json here)
])
def test_every_way_out_protects_the_credential_file(vtp, args, status):
    login(vtp)  # a plain file, as a run leaves it while it works
    r = vtp.run(*args)
    assert r.returncode == status, r.stderr
    after = vtp.credential_file.read_bytes()
    assert after.startswith(b"VT_ENC:")
    assert json.loads(unprotect(after))["token"]["accessToken"].startswith("at-")


@pytest.mark.parametrize("content", [
    b"", b"not json at all", b'{"token": {"accessToken": "at-x"', b"VT_ENC:\x00\x01",
    protect(b'{"token": {"accessToken": "at-x"}}', key=file_key("another-machine")),
])
def test_unusable_credential_files(vtp, content):
    vtp.credential_file.parent.mkdir(parents=True)
    vtp.credential_file.write_bytes(content)
    r = vtp.run("whoami")
    assert r.returncode == 0
    assert r.stdout == "Not logged in. Run 'vt login' to get started.\n"
    assert "failed to parse config file" in r.stderr
    # Nothing lost: the file is as it was, or protected with the same content.
    now = vtp.credential_file.read_bytes()
    assert now == content or unprotect(now) == content
    r = vtp.run("logout")
    assert r.returncode == 1
    assert error_text(r).startswith("failed to load auth config: ")


def test_a_later_login_replaces_a_foreign_file(vtp):
    create_user(vtp.platform, EMAIL, PASSWORD)
    vtp.credential_file.parent.mkdir(parents=True)
    vtp.credential_file.write_bytes(protect(b"{}", key=file_key("another-machine")))
    r = vtp.run("login", "-e", EMAIL, "-p", PASSWORD)
    assert r.returncode == 0, r.stderr
    assert stored_login(vtp)["token"]["accessToken"].startswith("at-")


def test_logout_keeps_credentials_when_the_service_refuses(vtp):
    login(vtp)
    vtp.run("whoami")  # protected on disk now
    before = stored_login(vtp)
    vtp.platform.script("/auth/signout", status=401, body="  unauthorized\n")
    r = vtp.run("logout")
    assert r.returncode == 1
    assert error_text(r) == "logout failed (HTTP 401): unauthorized"
    assert stored_login(vtp) == before


def test_logout_refusal_body_is_quoted_in_part(vtp):
    login(vtp)
    vtp.platform.script("/auth/signout", status=503, body="x" * (3 << 20))
    r = vtp.run("logout")
    assert r.returncode == 1
    assert error_text(r) == "logout failed (HTTP 503): " + "x" * 4096 + "... (truncated)"


def test_logout_without_credentials_sends_nothing(vtp):
    r = vtp.run("logout")
    assert r.returncode == 0
    assert r.stdout == "  ✅  Logged out. See you soon!\n"
    assert vtp.platform.requests("/auth/signout") == []


def test_debug_output_shows_no_secrets(vtp):
    create_user(vtp.platform, EMAIL, PASSWORD)
    r = vtp.run("--debug", "login", "-e", EMAIL, "-p", PASSWORD)
    assert r.returncode == 0, r.stderr
    r2 = vtp.run("--debug", "whoami")
    token = stored_login(vtp)["token"]
    for out in (r.stderr + r.stdout, r2.stderr + r2.stdout):
        assert PASSWORD not in out
        assert token["refreshToken"] not in out
        assert token["accessToken"] not in out


# ---- the auth service's words on the terminal --------------------------------

# An e-mail from the auth answer that would retitle the window and clear the screen.
HOSTILE_EMAIL = "dev\x1b]0;owned-title\x07\x1b[2J@example.com"
HOSTILE_SHOWN = "dev\\x1b]0;owned-title\\a\\x1b[2J@example.com"


def hostile_session(vtp):
    """A session of a user whose e-mail, as the auth service tells it, is hostile."""
    create_user(vtp.platform, email=HOSTILE_EMAIL, password=PASSWORD)
    return vtp.platform.control("auth/session", {"email": HOSTILE_EMAIL})


def answer_sign_in(vtp, session):
    vtp.platform.script("/auth/signin/email-password", json_body={"session": session, "mfa": None}, times=2)
    return ("login", "--email", EMAIL, "--password", PASSWORD)


def answer_sign_up(vtp, session):
    vtp.platform.script("/auth/signup/email-password", json_body={"session": session}, times=2)
    return ("signup", "--email", EMAIL, "--password", PASSWORD)


def stored_hostile_login(vtp, session):
    write_login(vtp, session)
    return ("whoami",)


@pytest.mark.parametrize("arrange, stdout", [
    pytest.param(answer_sign_in, f"  ✅  Logged in as {HOSTILE_SHOWN}\n  💡 Deploy your app: vt deploy\n", id="login"),
    pytest.param(answer_sign_up, f"  ✅  Account created! Logged in as {HOSTILE_SHOWN}\n"
                                 "  💡 Deploy your first app: vt deploy\n", id="signup"),
    pytest.param(stored_hostile_login, f"  ✅  Logged in as {HOSTILE_SHOWN}\n   User ID: {{id}}\n", id="whoami"),
])
def test_email_from_the_auth_service_cannot_drive_the_terminal(vtp, arrange, stdout):
    session = hostile_session(vtp)
    args = arrange(vtp, session)
    r = vtp.run(*args)
    assert r.returncode == 0, r.stderr
    assert r.stdout == stdout.format(id=session["user"]["id"])
    # JSON output keeps the service's text; the encoder escapes it.
    r = vtp.run(*args, "--json")
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["email"] == HOSTILE_EMAIL
    assert "\x1b" not in r.stdout
