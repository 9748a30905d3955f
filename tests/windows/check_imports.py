#!/usr/bin/python3
"""Fails unless a Windows executable loads no DLL but Windows' own.

vt.exe is linked statically (libstdc++, libgcc, winpthread, OpenSSL, curl,
zlib...): a DLL of those named in its import table would be missing on a
user's machine, and the program would not start. The import table is read
with mingw-w64's objdump ("DLL Name:" lines of `objdump -p`).

  check_imports.py [--objdump PROGRAM] EXE
"""
import argparse
import fnmatch
import re
import subprocess
import sys

# DLLs that every Windows 10 and later has in System32. Compared without
# regard to case: import tables spell them either way.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dbghelp.dll",
    "gdi32.dll", "iphlpapi.dll", "kernel32.dll", "mswsock.dll", "msvcrt.dll", "ncrypt.dll",
    "normaliz.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "secur32.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "ucrtbase.dll", "user32.dll", "userenv.dll",
    "version.dll", "winhttp.dll", "wininet.dll", "wldap32.dll", "ws2_32.dll", "wsock32.dll",
}
# The API sets Windows resolves to its own DLLs (the universal C runtime among them).
SYSTEM_PATTERNS = ("api-ms-win-*.dll", "ext-ms-win-*.dll")


def is_system_dll(name):
    low = name.lower()
    return low in SYSTEM_DLLS or any(fnmatch.fnmatchcase(low, p) for p in SYSTEM_PATTERNS)


def imported_dlls(objdump_output):
    """The DLL names of an `objdump -p` listing, in order."""
    return re.findall(r"^\s*DLL Name:\s*(\S+)\s*$", objdump_output, flags=re.MULTILINE)


def foreign_dlls(objdump_output):
    """(every DLL, those not Windows' own); no DLL at all is an error, as
    every Windows program imports kernel32 at least: the listing was not read."""
    dlls = imported_dlls(objdump_output)
    if not dlls:
        raise ValueError("no \"DLL Name:\" line in the objdump listing")
    return dlls, [d for d in dlls if not is_system_dll(d)]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    ap.add_argument("exe")
    args = ap.parse_args(argv)
    listing = subprocess.run([args.objdump, "-p", args.exe], capture_output=True, text=True)
    if listing.returncode != 0:
        print(f"{args.objdump} -p {args.exe} failed: {listing.stderr.strip()}", file=sys.stderr)
        return 2
    try:
        dlls, foreign = foreign_dlls(listing.stdout)
    except ValueError as e:
        print(f"{args.exe}: {e}", file=sys.stderr)
        return 2
    for d in dlls:
        print(f"  {d}{'' if is_system_dll(d) else '   <- not a Windows DLL'}")
    if foreign:
        print(f"{args.exe} needs DLLs that Windows does not have: {', '.join(foreign)}", file=sys.stderr)
        return 1
    print(f"{args.exe}: only Windows' own DLLs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
