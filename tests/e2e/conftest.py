"""Shared fixtures: the built vt binary, a fresh home per test, the fake platform.

The binary is $VT_BIN (default build-local/vt). Every place that starts it
takes its command line from `vt_argv`.

vt.exe runs under Wine when $VT_WINE names Wine's loader:

    VT_WINE=/usr/lib/wine/wine64 VT_BIN=build-windows/vt.exe python3 -m pytest tests/e2e/test_account.py

Each run is then `$VT_WINE $VT_BIN args...`, with WINEDEBUG=-all, in a Wine
prefix of the session's own, copied from a template kept in
$VT_WINE_PREFIXES (default: vt-wine-<uid> in the system's temporary
directory) and removed with its wineserver at the end (wine.py). Per test,
the prefix's Roaming directory is `VT.config_home` and its Temp directory
`VT.temp` (TMPDIR stays the session's: Wine finds its server by it), so
`VT.credential_file` and the leftover checks name what vt.exe really writes; `auth_helpers.machine_id()` is the prefix's
MachineGuid; the release asset is the Windows one, and the update tests
serve a Windows program built with $VT_MINGW_CC (default
x86_64-w64-mingw32-gcc-posix). A SIGINT reaches vt.exe as Ctrl+C
(`CTRL_C_EXIT` is how such a run ends). Tests that need what only POSIX has
carry `posix_only(reason)` or `needs_pty` and are skipped there, with the
reason.
"""
import os
import signal
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests"))

import wine  # noqa: E402
from fake_platform.client import FakePlatform  # noqa: E402

VT_WINE = os.environ.get("VT_WINE") or None
UNDER_WINE = VT_WINE is not None
VT_BIN = os.environ.get("VT_BIN") or (os.path.join(ROOT, "build-windows", "vt.exe") if UNDER_WINE
                                      else os.path.join(ROOT, "build-local", "vt"))
# The executable's name, and the release asset a self-update of it downloads.
EXE_NAME = "vt.exe" if UNDER_WINE else "vt"
ASSET_NAME = "vt-windows-amd64.exe" if UNDER_WINE else "vt-linux-amd64"
# How a run that ends by Ctrl+C exits: the signal on POSIX; on Windows the
# status STATUS_CONTROL_C_EXIT, of which Wine hands on the low byte.
CTRL_C_EXIT = (0xC000013A & 0xFF) if UNDER_WINE else -signal.SIGINT


def posix_only(reason):
    """Skips the test under Wine: `reason` says what Windows has instead."""
    return pytest.mark.skipif(UNDER_WINE, reason="not on Windows: " + reason)


# What a person at a terminal sees is tried on a pseudo-terminal.
needs_pty = posix_only("no pseudo-terminal: vt.exe's terminal is a Windows console, and the one Wine puts "
                       "in front of a pty rewrites every byte written to it")


def vt_argv(*args, exe=None):
    """The command line that starts vt (or its copy `exe`) with `args`."""
    return ([VT_WINE] if UNDER_WINE else []) + [str(exe or VT_BIN), *args]


def as_written(data):
    """vt's output as text, line endings as written: a text-mode pipe would
    turn "\r\n" into "\n" and hide a Windows line ending."""
    return data.decode("utf-8")


def run_as_written(argv, input=None, **kwargs):
    """subprocess.run with text in and out, output decoded by `as_written`."""
    r = subprocess.run(argv, input=None if input is None else input.encode("utf-8"), capture_output=True, **kwargs)
    return subprocess.CompletedProcess(r.args, r.returncode, as_written(r.stdout), as_written(r.stderr))


@pytest.fixture(scope="session", autouse=True)
def wine_prefix():
    """Under Wine, the session's prefix (its wineserver runs until the end)."""
    if not UNDER_WINE:
        yield None
        return
    prefix = wine.Prefix(VT_WINE, wine.default_root(), f"session-{os.getpid()}").start()
    wine.session = prefix
    try:
        yield prefix
    finally:
        wine.session = None
        prefix.stop()


@pytest.fixture(scope="session")
def platform():
    p = FakePlatform().start()
    yield p
    p.stop()


@pytest.fixture
def fresh_platform(platform):
    platform.reset()
    return platform


class VT:
    """Runs the built vt as a subprocess in a private home and project directory."""

    def __init__(self, tmp_path, platform=None):
        self.home = tmp_path / "home"
        self.home.mkdir()
        self.config_home = self.home / ".config"
        self.project = tmp_path / "project"
        self.project.mkdir()
        self.platform = platform
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "LANG": "C.UTF-8",
            "TERM": "dumb",
        }
        if wine.session is not None:
            # vt.exe's per-user directory is the prefix's Roaming directory:
            # for this test, config_home.
            self.config_home.mkdir()
            self.env.update(wine.session.env())
        self.use_temp(tmp_path)
        if platform is not None:
            self.env.update(platform.env())
        else:
            # Nothing listens here: a test without a platform must not reach one.
            for k in ("VT_AUTH_URL", "VT_GRAPHQL_URL", "VT_STORAGE_URL", "VT_LOGS_URL",
                      "VT_RELEASES_URL", "VT_AI_URL"):
                self.env[k] = "https://127.0.0.1:9/" + k.lower()

    def run(self, *args, input=None, cwd=None, env=None, timeout=60, auto_update=False):
        argv = vt_argv(*args)
        if not auto_update and "--no-auto-update" not in args:
            # Before a "--", so it stays a flag.
            at = argv.index("--") if "--" in argv else len(argv)
            argv.insert(at, "--no-auto-update")
        e = dict(self.env)
        if env:
            e.update(env)
        return run_as_written(argv, input=input, cwd=str(cwd or self.project), env=e, timeout=timeout)

    def use_temp(self, path):
        """vt's temporary directory becomes `path` (TMPDIR; under Wine the
        prefix's %TEMP%)."""
        self.temp = path
        if wine.session is not None:
            wine.session.redirect(self.config_home, path)
        else:
            self.env["TMPDIR"] = str(path)

    @property
    def credential_file(self):
        # Under Wine: <Roaming>\vantora\cli\nhost\config.json, Roaming being config_home.
        return self.config_home / "vantora" / "cli" / "nhost" / "config.json"


@pytest.fixture
def vt(tmp_path):
    """vt with no platform behind it."""
    return VT(tmp_path)


@pytest.fixture
def vtp(tmp_path, fresh_platform):
    """vt pointed at a freshly reset fake platform."""
    return VT(tmp_path, fresh_platform)
