"""Logging a test user in, and reading the credential file the way vt
protects it (an implementation of its own, for checking vt's output)."""
import datetime
import hashlib
import hmac
import json

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

import wine

MARKER = b"VT_ENC:"
APP_IDENTIFIER = b"vantora-cli"


def machine_id():
    """The identifier of the machine vt runs on: under Wine, the prefix's
    MachineGuid, which is what vt.exe reads from the registry."""
    if wine.session is not None:
        return wine.session.machine_guid()
    for path in ("/etc/machine-id", "/var/lib/dbus/machine-id"):
        try:
            with open(path) as f:
                return f.readline().strip()
        except OSError:
            continue
    raise RuntimeError("no machine id")


def file_key(mid=None):
    protected_id = hmac.new((mid or machine_id()).encode(), APP_IDENTIFIER, hashlib.sha256).hexdigest()
    return hashlib.sha256(protected_id.encode()).digest()


def unprotect(data, key=None):
    assert data.startswith(MARKER), data[:20]
    nonce, sealed = data[7:19], data[19:]
    return AESGCM(key or file_key()).decrypt(nonce, sealed, None)


def protect(plain, key=None, nonce=b"\x01" * 12):
    return MARKER + nonce + AESGCM(key or file_key()).encrypt(nonce, plain, None)


def stored_login(vt):
    """The decrypted credential record of a finished run."""
    return json.loads(unprotect(vt.credential_file.read_bytes()))


def create_user(platform, email="dev@example.com", password="s3cret-pass", **extra):
    return platform.control("auth/users", dict(email=email, password=password, **extra))


def write_login(vt, session, expires_in=None):
    """Store a session as vt's plain credential file (vt protects it on exit)."""
    seconds = session["accessTokenExpiresIn"] if expires_in is None else expires_in
    expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
    record = {"token": {"accessToken": session["accessToken"], "refreshToken": session["refreshToken"],
                        "expiresAt": expires.isoformat().replace("+00:00", "Z"),
                        "userId": session["user"]["id"]}}
    vt.credential_file.parent.mkdir(parents=True, exist_ok=True)
    vt.credential_file.write_text(json.dumps(record, indent=2))


def login(vt, email="dev@example.com", password="s3cret-pass", **extra):
    """A user on the platform with a stored login; returns the user record."""
    user = create_user(vt.platform, email, password, **extra)
    write_login(vt, vt.platform.control("auth/session", {"email": email}))
    return user
