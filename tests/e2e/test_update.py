"""The signed self-update before every command, and `vt version`."""
import base64
import functools
import hashlib
import os
import shutil
import stat
import subprocess
import tempfile
import time

import pytest

from conftest import ASSET_NAME, EXE_NAME, UNDER_WINE, VT_BIN, posix_only, run_as_written, vt_argv

RECORDER = """#!/bin/sh
printf '%s\\n' "$@" > "$VT_TEST_RECORD"
exit {code}
"""
# The same for Windows, where the new executable must be a program of its own.
WINDOWS_RECORDER = r"""#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  FILE* f = fopen(getenv("VT_TEST_RECORD"), "wb");
  if (f == NULL) return 100;
  for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
  return fclose(f) == 0 ? CODE : 101;
}
"""
MINGW_CC = os.environ.get("VT_MINGW_CC", "x86_64-w64-mingw32-gcc-posix")


@functools.cache
def windows_recorder(code):
    work = tempfile.mkdtemp(prefix="vt-recorder-")
    try:
        src, exe = os.path.join(work, "recorder.c"), os.path.join(work, "recorder.exe")
        with open(src, "w") as f:
            f.write(WINDOWS_RECORDER)
        subprocess.run([MINGW_CC, "-O2", "-s", f"-DCODE={code}", "-o", exe, src], check=True, capture_output=True)
        with open(exe, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(work)


def recorder(code):
    """A new executable for a release: it writes its arguments, one a line, to
    $VT_TEST_RECORD and exits with `code`."""
    return windows_recorder(code) if UNDER_WINE else RECORDER.format(code=code).encode()


def installed_copy_of_vt(tmp_path):
    """A private copy of vt that an update may replace."""
    target = tmp_path / "bin" / EXE_NAME
    target.parent.mkdir()
    shutil.copy2(VT_BIN, target)
    return target


@pytest.fixture
def installed(vtp, tmp_path):
    return installed_copy_of_vt(tmp_path)


def run_copy(vtp, exe, *args, env=None, timeout=60):
    e = dict(vtp.env)
    e.update(env or {})
    return run_as_written(vt_argv(*args, exe=exe), cwd=str(vtp.project), env=e, timeout=timeout)


def release(platform, **plan):
    """A release of this platform's asset; `asset` text or bytes."""
    if isinstance(plan.get("asset"), bytes):
        plan["asset_base64"] = base64.b64encode(plan.pop("asset")).decode()
    return platform.control("releases/set", dict(asset_name=ASSET_NAME, **plan))


def digest(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def manifest_requests(platform):
    return platform.requests("/releases/manifest.json")


def asset_requests(platform):
    return platform.requests("/releases/" + ASSET_NAME)


def leftovers(vtp):
    return [n for n in os.listdir(vtp.temp) if n.startswith("vt-update-")]


def test_up_to_date_version_checks_twice_and_says_so(vtp):
    release(vtp.platform, version="0.0.24")
    r = vtp.run("version", auto_update=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Vantora CLI v0.0.24\n\n   You're up to date!\n"
    # Once in the hook, once by the command itself.
    assert len(manifest_requests(vtp.platform)) == 2


@pytest.mark.parametrize("version", ["0.0.23", "latest", "0.0.24+build.9"])
def test_no_update_for_older_equal_or_unparsable(vtp, installed, version):
    release(vtp.platform, version=version, asset="#!/bin/sh\nexit 0\n")
    before = digest(installed)
    r = run_copy(vtp, installed, "version", "--no-check")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Vantora CLI v0.0.24\n\n"
    assert digest(installed) == before
    assert asset_requests(vtp.platform) == []


def test_bad_signature_runs_command_and_replaces_nothing(vtp, installed):
    release(vtp.platform, version="0.0.25", asset="#!/bin/sh\nexit 0\n", sign_served_text=True)
    before = digest(installed)
    r = run_copy(vtp, installed, "version", "--no-check", "--debug")
    assert r.returncode == 0
    assert r.stdout.startswith("Updating from 0.0.24 to 0.0.25...\n")
    assert r.stdout.endswith("Vantora CLI v0.0.24\n\n")
    assert "Update successful!" not in r.stdout
    assert "SECURITY ALERT: update manifest signature verification failed: cryptographic signature verification failed" in r.stderr
    assert digest(installed) == before
    assert asset_requests(vtp.platform) == []


def test_hash_mismatch_leaves_executable_and_no_temp_file(vtp, installed):
    release(vtp.platform, version="0.0.25", asset="#!/bin/sh\nexit 0\n",
            hashes={ASSET_NAME: "0" * 64})
    before = digest(installed)
    r = run_copy(vtp, installed, "version", "--no-check", "--debug")
    assert r.returncode == 0
    assert "hash mismatch: expected " + "0" * 64 + ", got " in r.stderr
    assert digest(installed) == before
    assert len(asset_requests(vtp.platform)) == 1
    assert leftovers(vtp) == []


def test_upper_case_hash_never_matches(vtp, installed):
    script = "#!/bin/sh\nexit 0\n"
    release(vtp.platform, version="0.0.25", asset=script,
            hashes={ASSET_NAME: hashlib.sha256(script.encode()).hexdigest().upper()})
    before = digest(installed)
    r = run_copy(vtp, installed, "version", "--no-check", "--debug")
    assert "hash mismatch" in r.stderr
    assert digest(installed) == before


def test_missing_asset_name_fails_before_download(vtp, installed):
    release(vtp.platform, version="0.0.25", hashes={"vt-plan9-amd64": "ab" * 32})
    r = run_copy(vtp, installed, "version", "--no-check", "--debug")
    assert "no binary available for platform " + ASSET_NAME in r.stderr
    assert asset_requests(vtp.platform) == []


@pytest.mark.parametrize("where", ["same file system", "other file system"])
def test_good_update_replaces_and_restarts_with_no_auto_update_first(vtp, installed, small_volume, tmp_path, where):
    # On another file system than TMPDIR the rename fails and the copy runs.
    exe = installed if where == "same file system" else small_volume(8 << 20)
    before = digest(exe)
    new = recorder(0)
    r, record = update_to(vtp, exe, new, tmp_path)
    assert r.returncode == 0, r.stderr
    # The new executable runs in our place (not the old one, wherever it went).
    assert r.stdout == "Updating from 0.0.24 to 0.0.25...\nUpdate successful!\nUpdate complete! Restarting...\n"
    assert open(exe, "rb").read() == new
    assert record.read_text().splitlines() == ["--no-auto-update", "version", "--no-check"]
    assert leftovers(vtp) == []
    if where == "other file system":
        assert digest(str(exe) + ".old") == before


def update_to(vtp, exe, new, tmp_path):
    """Runs `exe version --no-check` with a release of `new` to install; the
    run and the file the new executable records its arguments in."""
    record = tmp_path / "record.txt"
    release(vtp.platform, version="0.0.25", asset=new)
    return run_copy(vtp, exe, "version", "--no-check", env={"VT_TEST_RECORD": str(record)}), record


@posix_only("no execute bits: a Windows file runs by its .exe name, whatever its mode")
def test_updated_executable_is_executable_by_everyone(vtp, installed, tmp_path):
    r, _ = update_to(vtp, installed, recorder(0), tmp_path)
    assert r.returncode == 0, r.stderr
    assert stat.S_IMODE(os.stat(installed).st_mode) == 0o755


def test_failed_restart_falls_back_to_running_the_command(vtp, installed, tmp_path):
    record = tmp_path / "record.txt"
    release(vtp.platform, version="0.0.25", asset=recorder(2))
    r = run_copy(vtp, installed, "version", "--no-check", "--debug", env={"VT_TEST_RECORD": str(record)})
    assert r.returncode == 0, r.stderr
    assert r.stdout == ("Updating from 0.0.24 to 0.0.25...\nUpdate successful!\nUpdate complete! Restarting...\n"
                        "Vantora CLI v0.0.24\n\n")
    assert "failed to restart: exit status 2" in r.stderr
    assert record.read_text().splitlines()[0] == "--no-auto-update"


def test_update_lines_go_to_stderr_in_json_mode(vtp, installed, tmp_path):
    record = tmp_path / "record.txt"
    release(vtp.platform, version="0.0.25", asset=recorder(1))
    r = run_copy(vtp, installed, "version", "--json", env={"VT_TEST_RECORD": str(record)})
    assert r.returncode == 0, r.stderr
    # Standard output holds the JSON document alone, so `vt ... --json | jq` works.
    assert r.stdout == '{\n  "version": "0.0.24"\n}\n'
    assert r.stderr.startswith("Updating from 0.0.24 to 0.0.25...\nUpdate successful!\nUpdate complete! Restarting...\n")


def test_no_auto_update_makes_no_manifest_request(vtp):
    release(vtp.platform, version="0.0.25", asset="x")
    r = vtp.run("version", "--no-check")
    assert r.returncode == 0
    assert manifest_requests(vtp.platform) == []


def test_version_reports_available_update_without_installing(vtp):
    release(vtp.platform, version="0.0.26", asset="x")
    r = vtp.run("version")
    assert r.returncode == 0, r.stderr
    base = vtp.platform.base + "/releases"
    assert r.stdout == ("Vantora CLI v0.0.24\n\n"
                        "   Update available: v0.0.24 -> v0.0.26\n"
                        "   Run 'vt version' to auto-update, or re-run the install script.\n"
                        f"   curl -sSL {base}/install.sh | bash\n")
    assert asset_requests(vtp.platform) == []


def test_version_json_prints_only_the_document(vtp):
    release(vtp.platform, version="0.0.26")
    r = vtp.run("version", "--json")
    assert r.returncode == 0
    assert r.stdout == '{\n  "version": "0.0.24"\n}\n'
    assert manifest_requests(vtp.platform) == []


@pytest.mark.parametrize("status", [204, 500])
def test_version_with_failing_release_host_still_succeeds(vtp, status):
    release(vtp.platform, manifest_status=status)
    r = vtp.run("version", "--debug", auto_update=True)
    assert r.returncode == 0
    assert r.stdout == "Vantora CLI v0.0.24\n\n"
    assert f"HTTP {status}" in r.stderr
    assert "Auto-update failed" in r.stderr


def test_version_with_unreachable_release_host(vtp):
    r = vtp.run("version", env={"VT_RELEASES_URL": "https://127.0.0.1:9"}, auto_update=True)
    assert r.returncode == 0
    assert r.stdout == "Vantora CLI v0.0.24\n\n"


def test_silent_release_host_does_not_hang_the_command(vtp):
    release(vtp.platform, manifest_delay=30)
    r = vtp.run("version", "--no-check", "--debug", auto_update=True, timeout=25)
    assert r.returncode == 0
    assert r.stdout == "Vantora CLI v0.0.24\n\n"
    assert "Auto-update failed" in r.stderr


def test_dripping_manifest_ends_within_the_deadline(vtp):
    # One byte every 2 s never trips a stall limit; only an overall deadline ends it.
    release(vtp.platform, manifest_drip=2)
    started = time.monotonic()
    r = vtp.run("version", "--no-check", "--debug", auto_update=True, timeout=40)
    elapsed = time.monotonic() - started
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Vantora CLI v0.0.24\n\n"
    assert "Auto-update failed" in r.stderr
    assert "failed to fetch update manifest" in r.stderr
    assert elapsed < 25, elapsed


def test_oversized_manifest_is_not_read_to_its_end(vtp, installed):
    # Correctly signed and newer: only its size stops the update.
    release(vtp.platform, version="0.0.25", asset=recorder(0), extra={"notes": "x" * (1 << 20)})
    before = digest(installed)
    r = run_copy(vtp, installed, "version", "--no-check", "--debug")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Vantora CLI v0.0.24\n\n"
    assert "failed to fetch update manifest: manifest larger than 1048576 bytes" in r.stderr
    assert digest(installed) == before
    assert asset_requests(vtp.platform) == []


@pytest.fixture
def small_volume(tmp_path):
    """A file system of its own, with room for a copy of vt and `free` bytes more."""
    def mount(free):
        where = tmp_path / "volume"
        where.mkdir()
        size = os.path.getsize(VT_BIN) + free
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(where)],
                           capture_output=True)
        if r.returncode != 0:
            pytest.skip("mounting a tmpfs needs root: " + r.stderr.decode().strip())
        mounted.append(where)
        target = where / EXE_NAME
        shutil.copy2(VT_BIN, target)
        return target

    mounted = []
    yield mount
    for where in mounted:
        subprocess.run(["umount", str(where)], check=False)


def test_failed_copy_puts_the_running_executable_back(vtp, small_volume):
    # The rename fails (another file system) and the copy runs out of room.
    exe = small_volume(256 << 10)
    before = digest(exe)
    padded = recorder(0) + b"#" * (2 << 20) + b"\n"
    release(vtp.platform, version="0.0.25", asset=padded)
    r = run_copy(vtp, exe, "version", "--no-check", "--debug")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Updating from 0.0.24 to 0.0.25...\nVantora CLI v0.0.24\n\n"
    assert "secure update failed: " in r.stderr
    assert "No space left on device" in r.stderr
    assert digest(exe) == before
    assert not os.path.exists(str(exe) + ".old")
    assert leftovers(vtp) == []
    # What is left in place still runs.
    again = run_copy(vtp, exe, "--no-auto-update", "version", "--no-check")
    assert again.returncode == 0, again.stderr
    assert again.stdout == "Vantora CLI v0.0.24\n\n"


def test_previous_executable_is_removed_at_the_next_start_on_windows(vtp, installed):
    # Windows renames a running program aside but cannot replace it, so an
    # update there leaves "vt.exe.old", which goes at the next start, once
    # it no longer runs. Elsewhere the running file is replaced in place and
    # vt deletes no ".old" file: it stays.
    old = installed.parent / (EXE_NAME + ".old")
    old.write_bytes(b"the previous release")
    r = run_copy(vtp, installed, "version", "--no-check", "--no-auto-update")
    assert r.returncode == 0, r.stderr
    assert old.exists() == (not UNDER_WINE)
