"""vt.exe under Wine: a Wine prefix of its own for each test session.

Wine gives a Windows program the prefix's own user directories whatever HOME
and XDG_CONFIG_HOME say (%APPDATA% is C:\\users\\<user>\\AppData\\Roaming,
%TEMP% C:\\users\\<user>\\Temp), and the prefix's registry and wineserver are
shared by everything run in it. So each session (one pytest process, one
e2e suite) copies a template prefix, keeps its wineserver running until the
session ends, and before each test points the Roaming and Temp directories
at that test's own config and temporary directories: vt.exe then writes its
credential file where `VT.credential_file` says, and its temporary files
where the test looks for leftovers.

The template is made once (`wineboot -i` takes some 15 s) under a lock, so
two suites started together make it once; a copy links the large
C:\\windows tree, which nothing run here writes, and copies the rest.
"""
import fcntl
import os
import re
import shutil
import subprocess
import tempfile

QUIET = {"WINEDEBUG": "-all"}  # Wine's own fixme lines would end up in vt's stderr
# No Mono or Gecko installers: nothing here needs .NET or a browser engine.
NO_ADDONS = {"WINEDLLOVERRIDES": "mscoree,mshtml="}


def default_root():
    """Where the template and the sessions' prefixes live: $VT_WINE_PREFIXES,
    else vt-wine-<uid> in the system's temporary directory (the template
    outlives the build directories, so a new clone does not wait for it)."""
    return os.environ.get("VT_WINE_PREFIXES") or os.path.join(tempfile.gettempdir(), f"vt-wine-{os.getuid()}")


def _quiet_run(argv, env, timeout=300):
    subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout, check=True)


def _server_env(prefix):
    """What names a prefix's wineserver: the prefix, and TMPDIR, under which
    Debian's Wine keeps the server's socket. A process with another TMPDIR
    finds no server, starts a second one on the same prefix, and waits
    seconds for it and its services."""
    return dict(QUIET, WINEPREFIX=str(prefix), TMPDIR=tempfile.gettempdir())


def _base_env(prefix):
    return dict(_server_env(prefix), PATH=os.environ.get("PATH", "/usr/bin:/bin"), HOME=os.environ.get("HOME", "/root"))


def _running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass  # another user's
    return True


def registry_value(reg_file, key, name):
    """The string value `name` of `key` in a Wine registry file (system.reg,
    user.reg), or None. Keys there are written with doubled backslashes,
    relative to the hive (Software\\Microsoft\\..., not HKLM\\...)."""
    header = "[" + key.replace("\\", "\\\\") + "]"
    wanted = '"' + name + '"='
    in_key = False
    with open(reg_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("["):
                in_key = line.split("]", 1)[0] + "]" == header
            elif in_key and line.startswith(wanted):
                m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', line[len(wanted):].strip())
                return m.group(1).replace("\\\\", "\\") if m else None
    return None


class Prefix:
    """One session's Wine prefix under `root`, copied from the template there."""

    def __init__(self, loader, root, name):
        self.loader = loader
        self.server = os.path.join(os.path.dirname(loader), "wineserver")
        self.root = os.path.abspath(root)
        self.path = os.path.join(self.root, name)

    # ---- the template ----------------------------------------------------
    def _template(self):
        version = subprocess.run([self.loader, "--version"], capture_output=True, text=True,
                                 check=True).stdout.strip()
        # Another Wine makes another prefix layout.
        return os.path.join(self.root, "template-" + re.sub(r"[^A-Za-z0-9.+-]+", "_", version))

    def _make_template(self, template):
        work = template + ".new"
        shutil.rmtree(work, ignore_errors=True)
        env = dict(_base_env(work), **NO_ADDONS)
        try:
            _quiet_run([self.loader, "wineboot", "-i"], env)
        finally:
            # Waits for the registry to be on disk; the server goes with it.
            subprocess.run([self.server, "-w"], env=env, timeout=120)
        os.rename(work, template)

    def _sweep(self):
        """Prefixes of sessions that died without cleaning up, and their
        servers; ours too, should a dead session have had our process id."""
        for name in os.listdir(self.root):
            m = re.fullmatch(r"session-(\d+)", name)
            stale = os.path.join(self.root, name)
            if not m or (stale != self.path and _running(int(m.group(1)))):
                continue
            subprocess.run([self.server, "-k"], env=_base_env(stale), capture_output=True, timeout=60)
            shutil.rmtree(stale, ignore_errors=True)

    # ---- the session -----------------------------------------------------
    def start(self):
        os.makedirs(self.root, exist_ok=True)
        with open(os.path.join(self.root, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            template = self._template()
            if not os.path.isdir(template):
                self._make_template(template)
            self._sweep()
            # Linked, not copied: some 700 MB that Wine only reads. The
            # registry files and user directories, which it writes, are copies.
            windows = os.path.join("drive_c", "windows")
            shutil.copytree(template, self.path, symlinks=True,
                            ignore=lambda d, names: ["windows"] if d == os.path.join(template, "drive_c") else [])
            shutil.copytree(os.path.join(template, windows), os.path.join(self.path, windows), symlinks=True,
                            copy_function=os.link)
        users = os.path.join(self.path, "drive_c", "users")
        user = [u for u in os.listdir(users) if u != "Public"]
        if len(user) != 1:
            raise RuntimeError(f"{users}: expected one user directory besides Public, found {user}")
        self.user_dir = os.path.join(users, user[0])
        self.roaming = os.path.join(self.user_dir, "AppData", "Roaming")
        self.temp = self._windows_path(registry_value(os.path.join(self.path, "user.reg"), "Environment", "TEMP"))
        for d in (self.roaming, self.temp):
            if not os.path.isdir(d):
                raise RuntimeError(f"{d}: not in the new prefix (another Wine layout?)")
        # A server that stays between runs: vt.exe would otherwise start one,
        # and the services with it, on every run (seconds each), and that
        # server would hold the run's output pipes open after it exits.
        subprocess.run([self.server, "-p"], env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=60)
        _quiet_run([self.loader, "cmd.exe", "/c", "exit"], self.env(), timeout=120)
        return self

    def stop(self):
        subprocess.run([self.server, "-k"], env=self.env(), capture_output=True, timeout=60)
        shutil.rmtree(self.path, ignore_errors=True)

    def env(self):
        """What a Wine process of this session needs in its environment (over
        the caller's: vt.exe takes its temporary directory from %TEMP%, see
        `redirect`, never from TMPDIR)."""
        return _server_env(self.path)

    def _windows_path(self, value):
        """The Unix path in this prefix of a C:\\ path."""
        if not value or not re.match(r"(?i)c:\\", value):
            raise RuntimeError(f"{self.path}: unexpected directory {value!r} in the registry")
        return os.path.join(self.path, "drive_c", *value[3:].split("\\"))

    def machine_guid(self):
        """The machine identifier a Windows program reads in this prefix."""
        guid = registry_value(os.path.join(self.path, "system.reg"), r"Software\Microsoft\Cryptography",
                              "MachineGuid")
        if not guid:
            raise RuntimeError(f"{self.path}: no MachineGuid in system.reg")
        return guid

    def redirect(self, roaming, temp):
        """The prefix's Roaming and Temp directories become these (they must exist)."""
        for link, target in ((self.roaming, roaming), (self.temp, temp)):
            if os.path.islink(link):
                os.unlink(link)
            else:
                shutil.rmtree(link)
            os.symlink(str(target), link)


# The running session's prefix (set by conftest), None when not under Wine.
session = None
