#!/usr/bin/python3
"""Checks that Windows and POSIX code part only in the platform files.

A difference between the systems lives in a <name>_windows.cpp /
<name>_posix.cpp pair, which vt_module() builds on one system each, so
that every other file reads the same on both and is compiled, and tested,
on both. Under src/ the check fails on a test of a Windows macro (_WIN32,
_WIN64, __MINGW32__, __MINGW64__, _MSC_VER) anywhere but in those files and
src/core/native_files.h, whose declarations differ in type (the mode and
size types of the two C libraries). Comments and string literals do not
count.

Usage: check_platform_conditionals.py [--root REPOSITORY]
"""

import re
import sys

import arch_check
from arch_check import strip

ALLOWED = re.compile(r"(_windows|_posix)\.cpp$|^src/core/native_files\.h$")
MACRO = re.compile(r"\b(_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER)\b")
SUFFIXES = (".cpp", ".h", ".in")


def check(root):
    problems, files = [], 0
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        files += 1
        relative = path.relative_to(root).as_posix()
        if ALLOWED.search(relative):
            continue
        code = strip(path.read_text(encoding="utf-8", errors="replace"))
        for number, line in enumerate(code.splitlines(), 1):
            match = MACRO.search(line)
            if match:
                problems.append(f"{relative}:{number}: {match.group(1)} outside a platform file "
                                "(move the difference into <name>_posix.cpp and <name>_windows.cpp)")
    return problems, files


def main():
    return arch_check.run(__doc__, check, "platform conditionals",
                          lambda files: f"{files} files, Windows and POSIX part only in the platform files")


if __name__ == "__main__":
    sys.exit(main())
