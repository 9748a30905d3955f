"""The pinned transport: pin mismatches fail, proxies warn once and are never used."""
import socket
import threading

import pytest

from auth_helpers import create_user, login

EMAIL = "dev@example.com"
PASSWORD = "s3cret-pass"
UNPINNED = "fBo4kT/LRgXCwQPs3XjgdYHi1BwKTHBfGdKsXuWXsxM="
WARNING = ("  ⚠️  Security Warning: A system proxy ({}) was detected. It will be ignored for "
           "authentication to prevent credential interception.\n")


class RecordingProxy:
    """A loopback listener that counts the connections it is offered."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.connections = 0
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.sock.getsockname()[1]

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            self.connections += 1
            conn.close()

    def close(self):
        self.stopping = True
        self.thread.join()
        self.sock.close()


@pytest.fixture
def proxy():
    p = RecordingProxy()
    yield p
    p.close()


def test_unpinned_server_key_fails_pinned_requests(vtp):
    create_user(vtp.platform, EMAIL, PASSWORD)
    vtp.platform.use_unpinned_cert()
    try:
        r = vtp.run("login", "-e", EMAIL, "-p", PASSWORD)
    finally:
        vtp.platform.use_unpinned_cert(False)
    assert r.returncode == 1
    assert (f"Got {UNPINNED}, which is not in the trusted pinset") in r.stderr
    assert ("login failed: sign in request failed: failed to send request: Post \"" + vtp.platform.base +
            "/auth/signin/email-password\": TLS Pinning failed: public key mismatch.") in r.stderr
    assert not vtp.credential_file.exists()


def test_untrusted_chain_fails_before_the_pin_check(vtp):
    create_user(vtp.platform, EMAIL, PASSWORD)
    r = vtp.run("login", "-e", EMAIL, "-p", PASSWORD, env={"SSL_CERT_FILE": "/dev/null"})
    assert r.returncode == 1
    assert "TLS Pinning failed" not in r.stderr
    assert "failed to send request" in r.stderr


@pytest.mark.parametrize("names,shown", [
    (("HTTPS_PROXY", "http_proxy"), "HTTPS_PROXY"),
    (("HTTP_PROXY", "https_proxy"), "HTTP_PROXY"),
    (("https_proxy",), "https_proxy"),
])
def test_proxy_variables_warn_once_and_are_not_used(vtp, proxy, names, shown):
    create_user(vtp.platform, EMAIL, PASSWORD)
    env = {name: proxy.url for name in names}
    r = vtp.run("login", "-e", EMAIL, "-p", PASSWORD, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(WARNING.format(shown))
    assert r.stdout.count("Security Warning") == 1
    assert proxy.url not in r.stdout + r.stderr
    assert proxy.connections == 0


def test_json_mode_and_empty_variables_give_no_warning(vtp, proxy):
    login(vtp)
    r = vtp.run("whoami", "--json", env={"HTTPS_PROXY": proxy.url})
    assert r.returncode == 0, r.stderr
    assert "Security Warning" not in r.stdout + r.stderr
    assert '"status": "authenticated"' in r.stdout
    r = vtp.run("whoami", env={"HTTP_PROXY": "", "HTTPS_PROXY": ""})
    assert "Security Warning" not in r.stdout
    assert proxy.connections == 0
