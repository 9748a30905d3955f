"""A GraphQL server that is not who it claims to be, or that floods the
client: the subscription websocket checks the certificate like any HTTPS
request (no token goes to a stranger), and thousands of "error" frames cost
a fixed handful of threads, not one each."""
import os
import subprocess
import time
import uuid

import pytest

from conftest import vt_argv
from resource_helpers import add_rows, login, project_row, state

WS_CHAIN = ("failed to connect to Vantora: failed to start subscription: failed to connect to GraphQL server: "
            "failed to connect to GraphQL: tls: failed to verify certificate: ")


def upgrades(vtp):
    """The websocket upgrade requests the fake received."""
    return [r for r in vtp.platform.requests("/v1/graphql")
            if r["headers"].get("Upgrade", "").lower() == "websocket"]


@pytest.mark.parametrize("cert,reason", [
    ("untrusted", "unable to get local issuer certificate"),
    ("otherhost", "hostname mismatch"),
])
def test_websocket_refuses_a_certificate_it_cannot_verify(vtp, cert, reason):
    login(vtp)
    before = len(vtp.platform.requests())
    # The websocket dials "localhost" and so alone names a server (SNI): the
    # fake shows it the bad certificate, while the HTTPS requests of the
    # command (to 127.0.0.1, no name) still meet the pinned one.
    endpoint = vtp.platform.base.replace("127.0.0.1", "localhost") + "/v1/graphql"
    vtp.platform.use_cert(cert, sni="localhost")
    try:
        r = vtp.run("list", env={"VT_GRAPHQL_URL": endpoint})
    finally:
        vtp.platform.use_cert("pinned")
    assert r.returncode == 1, r.stdout
    assert WS_CHAIN + reason in r.stderr
    assert upgrades(vtp) == []
    assert state(vtp)["inits"] == []
    # The token refresh over pinned HTTPS went through before the dial.
    assert [r["path"] for r in vtp.platform.requests()[before:]] == ["/auth/token"]


def test_websocket_with_the_trusted_certificate_sends_the_token(vtp):
    # The other side of the test above: the same command reaches the fake.
    login(vtp)
    r = vtp.run("list")
    assert r.returncode == 0, r.stderr
    assert [u["headers"]["Authorization"].startswith("Bearer ") for u in upgrades(vtp)] == [True]


def watch(proc, limit=90.0):
    """The peak thread count and mapping count of a running process."""
    peak_threads = peak_maps = 0
    deadline = time.time() + limit
    while proc.poll() is None and time.time() < deadline:
        try:
            with open(f"/proc/{proc.pid}/status") as f:
                for line in f:
                    if line.startswith("Threads:"):
                        peak_threads = max(peak_threads, int(line.split()[1]))
            with open(f"/proc/{proc.pid}/maps") as f:
                peak_maps = max(peak_maps, sum(1 for _ in f))
        except (FileNotFoundError, ProcessLookupError):
            break
        time.sleep(0.002)
    return peak_threads, peak_maps


def test_error_flood_ends_normally_on_a_few_threads(vtp):
    user = login(vtp)
    add_rows(vtp, [project_row(user, str(uuid.uuid4()), "flooded-project")])
    # A sanitized vt spends its first-snapshot limit on fewer frames; what is
    # measured here is threads and mappings, which leaked per frame.
    flood = 4000 if os.environ.get("VT_TEST_SANITIZED") else 40000
    vtp.platform.control("graphql/config", {"error_flood": flood})
    proc = subprocess.Popen(vt_argv("list", "--no-auto-update"), cwd=str(vtp.project), env=vtp.env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        threads, maps = watch(proc)
        out, err = proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0, err
    assert "flooded-project" in out
    # main, the websocket's I/O thread, reader, watcher, consumer, the two
    # restart workers and what libcurl and the logger may start: a handful.
    assert threads <= 12, threads
    assert maps < 1000, maps
    # The flooded operation was started again under a new id and answered.
    assert len(state(vtp)["starts"]) >= 1
