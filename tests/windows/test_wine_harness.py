"""The e2e suites' Wine prefix (tests/e2e/wine.py), tried with a small Windows
program built here (wine_probe.c): each test's own directories are the
program's per-user and temporary directories, the machine identifier the
suites compute is the one the program reads, the environment and Unix paths
reach it, its output and stderr come out as written, every run finds the
session's wineserver, and a SIGINT to Wine is the program's Ctrl+C. The Windows e2e suites rely on each of these."""
import os
import pathlib
import shutil
import signal
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).parent
sys.path.insert(0, str(HERE.parent / "e2e"))

import auth_helpers  # noqa: E402
import wine  # noqa: E402

LOADER = os.environ.get("VT_WINE") or shutil.which("wine64", path="/usr/lib/wine")
CC = "x86_64-w64-mingw32-gcc-posix"
pytestmark = pytest.mark.skipif(not LOADER or not shutil.which(CC), reason=f"needs wine64 and {CC}")


@pytest.fixture(scope="module")
def probe(tmp_path_factory):
    exe = tmp_path_factory.mktemp("probe") / "wine_probe.exe"
    subprocess.run([CC, "-O2", "-o", str(exe), str(HERE / "wine_probe.c"), "-lole32", "-lshell32", "-luuid"],
                   check=True)
    return exe


@pytest.fixture(scope="module")
def prefix():
    p = wine.Prefix(LOADER, wine.default_root(), f"session-{os.getpid()}").start()
    yield p
    p.stop()
    assert not os.path.exists(p.path)


def run(prefix, probe, *args, **env):
    return subprocess.run([LOADER, str(probe), *args], capture_output=True, cwd=str(probe.parent),
                          env=dict(prefix.env(), PATH="/usr/bin:/bin", **env), timeout=60)


def own_dirs(tmp_path, name):
    config, temp = tmp_path / name / ".config", tmp_path / name / "tmp"
    config.mkdir(parents=True)
    temp.mkdir()
    return config, temp


def test_each_test_gets_its_own_config_and_temporary_directory(prefix, probe, tmp_path):
    written = {}
    for name in ("first", "second"):
        config, temp = own_dirs(tmp_path, name)
        prefix.redirect(config, temp)
        r = run(prefix, probe, "write", name)
        assert r.returncode == 3, r
        assert r.stderr == b""  # no Wine chatter: tests compare stderr exactly
        assert r.stdout.startswith(b"roaming=C:\\users\\") and r.stdout.endswith(b"\\AppData\\Roaming\n")
        written[name] = (config / "vantora" / "cli" / "nhost" / "config.json", temp / "vt-probe.tmp")
    for name, files in written.items():
        assert [f.read_text() for f in files] == [name, name]


def test_environment_unix_paths_and_machine_id(prefix, probe, tmp_path):
    ca = tmp_path / "ca.pem"
    ca.write_text("certificate\n")
    r = run(prefix, probe, "env", "SSL_CERT_FILE", "VT_AUTH_URL", SSL_CERT_FILE=str(ca),
            VT_AUTH_URL="https://127.0.0.1:1/auth")
    assert r.returncode == 3, r
    lines = r.stdout.decode().split("\n")
    assert lines[:2] == [f"SSL_CERT_FILE={ca}", "VT_AUTH_URL=https://127.0.0.1:1/auth"]
    guid = lines[2].removeprefix("MachineGuid=")
    assert len(guid) == 36 and guid == prefix.machine_guid()
    wine.session = prefix
    try:
        assert auth_helpers.machine_id() == guid
    finally:
        wine.session = None
    # The path as the environment gives it, opened by the Windows program.
    r = run(prefix, probe, "read", str(ca))
    assert (r.returncode, r.stdout) == (3, b"certificate\n")


def test_a_tests_own_tmpdir_finds_the_sessions_server(prefix, probe, tmp_path):
    """Debian's Wine keeps the server's socket under TMPDIR; with the test's
    own there, a run would start a second server on the prefix (and wait
    seconds for it), its socket directory appearing in that TMPDIR."""
    own = tmp_path / "tmp"
    own.mkdir()
    r = subprocess.run([LOADER, str(probe), "env"], capture_output=True, timeout=60,
                       env=dict({"TMPDIR": str(own), "PATH": "/usr/bin:/bin"}, **prefix.env()))
    assert r.returncode == 3, r
    assert os.listdir(own) == []


def test_sigint_is_the_programs_ctrl_c(prefix, probe):
    proc = subprocess.Popen([LOADER, str(probe), "wait"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(prefix.env(), PATH="/usr/bin:/bin"))
    try:
        assert proc.stdout.readline() == b"waiting\n"
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert err == b"console event 0\n"  # CTRL_C_EVENT
    assert proc.returncode == 0xC000013A & 0xFF


REGISTRY = r'''WINE REGISTRY Version 2

[Software\\Microsoft\\Cryptography] 1797418570
#time=1dd8d4c0f591128
"MachineGuid"="47eec7b0-ce3b-405f-92fe-20c412b9b196"

[Software\\Microsoft\\Cryptography\\Calais] 1797418570
"MachineGuid"="not-this-one"

[Environment] 1797418569
"TEMP"="C:\\users\\root\\Temp"
"QUOTE"="a\"b"
'''


@pytest.mark.parametrize("key, name, value", [
    (r"Software\Microsoft\Cryptography", "MachineGuid", "47eec7b0-ce3b-405f-92fe-20c412b9b196"),
    (r"Software\Microsoft\Cryptography\Calais", "MachineGuid", "not-this-one"),
    ("Environment", "TEMP", r"C:\users\root\Temp"),
    ("Environment", "QUOTE", r"a\"b"),
    ("Environment", "TMP", None),
    (r"Software\Microsoft", "MachineGuid", None),
])
def test_registry_values(tmp_path, key, name, value):
    reg = tmp_path / "system.reg"
    reg.write_text(REGISTRY)
    assert wine.registry_value(reg, key, name) == value
