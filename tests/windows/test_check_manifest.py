"""check_manifest.py on made-up executables: a manifest saying
longPathAware true passes, anything else is reported."""
import pathlib
import subprocess
import sys

import pytest

CHECK = pathlib.Path(__file__).with_name("check_manifest.py")
SOURCE = pathlib.Path(__file__).resolve().parents[2] / "src" / "vt_windows.manifest"


def manifest(setting):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
            '<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings '
            'xmlns:ws2="http://schemas.microsoft.com/SMI/2016/WindowsSettings">' + setting +
            '</windowsSettings></application></assembly>').encode()


PE = b"MZ\x90\x00" + b"\x00" * 60 + b"PE\x00\x00"
CASES = {
    "vt.exe's own manifest": (PE + SOURCE.read_bytes() + b"\x00" * 16, 0, "long-path aware"),
    "long-path aware": (PE + manifest("<ws2:longPathAware>true</ws2:longPathAware>"), 0, "long-path aware"),
    "no manifest": (PE + b"\x00" * 64, 1, "0 application manifests, expected one"),
    "says false": (PE + manifest("<ws2:longPathAware>false</ws2:longPathAware>"), 1,
                   "the manifest does not say longPathAware true"),
    "another setting only": (PE + manifest("<ws2:dpiAwareness>permonitorv2</ws2:dpiAwareness>"), 1,
                             "the manifest does not say longPathAware true"),
    "the setting outside its namespace": (PE + manifest("<longPathAware>true</longPathAware>"), 1,
                                          "the manifest does not say longPathAware true"),
    "two manifests": (PE + manifest("<ws2:longPathAware>true</ws2:longPathAware>") * 2, 1,
                      "2 application manifests, expected one"),
}


@pytest.mark.parametrize("data, status, message", CASES.values(), ids=CASES.keys())
def test_check_reports(tmp_path, data, status, message):
    exe = tmp_path / "x.exe"
    exe.write_bytes(data)
    run = subprocess.run([sys.executable, str(CHECK), str(exe)], capture_output=True, text=True)
    assert run.stdout == f"{exe}: {message}\n"
    assert run.returncode == status
