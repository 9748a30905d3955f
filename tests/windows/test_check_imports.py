"""check_imports.py: which DLL names pass, and whole programs built here by
the cross compiler: one that loads the C++ runtime's DLL fails the check,
the same program linked statically passes."""
import pathlib
import shutil
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).parent
sys.path.insert(0, str(HERE))

import check_imports  # noqa: E402

CHECK = HERE / "check_imports.py"
CXX = "x86_64-w64-mingw32-g++-posix"


@pytest.mark.parametrize("name, system", [
    ("KERNEL32.dll", True),
    ("kernel32.DLL", True),
    ("msvcrt.dll", True),
    ("WS2_32.dll", True),
    ("bcrypt.dll", True),
    ("api-ms-win-crt-runtime-l1-1-0.dll", True),
    ("API-MS-WIN-CORE-SYNCH-L1-2-0.DLL", True),
    ("libstdc++-6.dll", False),
    ("libgcc_s_seh-1.dll", False),
    ("libwinpthread-1.dll", False),
    ("libcurl-4.dll", False),
    ("libcrypto-3-x64.dll", False),
    ("zlib1.dll", False),
    ("kernel32.dll.local", False),   # only the whole name counts
    ("my-api-ms-win-core.dll", False),
    ("kernel32", False),
])
def test_dll_names(name, system):
    assert check_imports.is_system_dll(name) is system


LISTING = """
The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
\tDLL Name: KERNEL32.dll
\tvma:  Hint/Ord Member-Name Bound-To
\t1234\t  123  GetLastError

\tDLL Name: libstdc++-6.dll
\tDLL Name: msvcrt.dll
"""


def test_listing_names_every_dll_and_picks_the_foreign_ones():
    assert check_imports.foreign_dlls(LISTING) == (["KERNEL32.dll", "libstdc++-6.dll", "msvcrt.dll"],
                                                   ["libstdc++-6.dll"])


@pytest.mark.parametrize("listing", ["", "vt.exe:     file format pei-x86-64\n", "DLL Name KERNEL32.dll\n"])
def test_a_listing_without_imports_is_an_error_not_a_pass(listing):
    with pytest.raises(ValueError):
        check_imports.foreign_dlls(listing)


PROGRAM = """#include <iostream>
#include <string>
int main(int argc, char**) { std::cout << std::string(argc, 'x') << std::endl; }
"""


@pytest.mark.skipif(shutil.which(CXX) is None, reason=f"no {CXX}")
@pytest.mark.parametrize("flags, status, named", [
    ([], 1, "libstdc++-6.dll"),     # the C++ runtime as a DLL, as mingw-w64 links it by default
    (["-static"], 0, None),
])
def test_built_programs(tmp_path, flags, status, named):
    (tmp_path / "p.cpp").write_text(PROGRAM)
    exe = tmp_path / "p.exe"
    subprocess.run([CXX, "-O1", *flags, "-o", str(exe), str(tmp_path / "p.cpp")], check=True)
    r = subprocess.run([sys.executable, str(CHECK), str(exe)], capture_output=True, text=True)
    assert r.returncode == status, r.stdout + r.stderr
    if named:
        assert named in r.stderr
        assert f"{named}   <- not a Windows DLL" in r.stdout


def test_unreadable_file_is_an_error(tmp_path):
    (tmp_path / "not.exe").write_text("hello")
    r = subprocess.run([sys.executable, str(CHECK), str(tmp_path / "not.exe")], capture_output=True, text=True)
    assert r.returncode == 2, r.stdout + r.stderr
