"""Shared fixtures: the built vt binary, a fresh home per test, the fake platform."""
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from fake_platform.client import FakePlatform  # noqa: E402

VT_BIN = os.environ.get("VT_BIN") or os.path.join(ROOT, "build-local", "vt")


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
            "TMPDIR": str(tmp_path),
        }
        if platform is not None:
            self.env.update(platform.env())
        else:
            # Nothing listens here: a test without a platform must not reach one.
            for k in ("VT_AUTH_URL", "VT_GRAPHQL_URL", "VT_STORAGE_URL", "VT_LOGS_URL",
                      "VT_RELEASES_URL", "VT_AI_URL"):
                self.env[k] = "https://127.0.0.1:9/" + k.lower()

    def run(self, *args, input=None, cwd=None, env=None, timeout=60, auto_update=False):
        argv = [VT_BIN] + list(args)
        if not auto_update and "--no-auto-update" not in args:
            # Before a "--", so it stays a flag.
            at = argv.index("--") if "--" in argv else len(argv)
            argv.insert(at, "--no-auto-update")
        e = dict(self.env)
        if env:
            e.update(env)
        return subprocess.run(argv, input=input, capture_output=True, text=True,
                              cwd=str(cwd or self.project), env=e, timeout=timeout)

    @property
    def credential_file(self):
        return self.config_home / "vantora" / "cli" / "nhost" / "config.json"


@pytest.fixture
def vt(tmp_path):
    """vt with no platform behind it."""
    return VT(tmp_path)


@pytest.fixture
def vtp(tmp_path, fresh_platform):
    """vt pointed at a freshly reset fake platform."""
    return VT(tmp_path, fresh_platform)
