"""check_platform_conditionals.py on small made-up trees: a Windows macro
tested outside the platform files is reported at its line; the platform
files, native_files.h, comments and string literals pass."""

import pathlib

import pytest

import arch_check

CHECK = pathlib.Path(__file__).with_name("check_platform_conditionals.py")

# name: (file under the tree, its text, the expected reports)
CASES = {
    "#if defined(_WIN32) in a source": (
        "src/mod/a.cpp", "int f() {\n#if defined(_WIN32)\n  return 1;\n#endif\n  return 0;\n}\n",
        ["src/mod/a.cpp:2: _WIN32 outside a platform file "
         "(move the difference into <name>_posix.cpp and <name>_windows.cpp)"]),
    "#ifdef _WIN64 in a header": (
        "src/mod/a.h", "#pragma once\n#ifdef _WIN64\n#endif\n",
        ["src/mod/a.h:2: _WIN64 outside a platform file "
         "(move the difference into <name>_posix.cpp and <name>_windows.cpp)"]),
    "#ifndef __MINGW32__ in a source": (
        "src/mod/a.cpp", "\n\n#ifndef __MINGW32__\n#endif\n",
        ["src/mod/a.cpp:3: __MINGW32__ outside a platform file "
         "(move the difference into <name>_posix.cpp and <name>_windows.cpp)"]),
    "#elif in a generated header's template": (
        "src/mod/b.h.in", "#if X\n#elif defined(_MSC_VER)\n#endif\n",
        ["src/mod/b.h.in:2: _MSC_VER outside a platform file "
         "(move the difference into <name>_posix.cpp and <name>_windows.cpp)"]),
    "a Windows file": ("src/mod/a_windows.cpp", "#if defined(_WIN32)\n#endif\n", []),
    "a POSIX file": ("src/mod/a_posix.cpp", "#if !defined(_WIN32)\n#endif\n", []),
    "native_files.h": ("src/core/native_files.h", "#if defined(_WIN32)\nusing Mode = int;\n#endif\n", []),
    "another header named like a platform file": (
        "src/mod/a_windows.h", "#if defined(_WIN32)\n#endif\n",
        ["src/mod/a_windows.h:1: _WIN32 outside a platform file "
         "(move the difference into <name>_posix.cpp and <name>_windows.cpp)"]),
    "comments and strings say nothing": (
        "src/mod/a.cpp", "// _WIN32 in a comment\n/* _WIN32\n */\nconst char* k = \"_WIN32\";\n#endif  // _WIN32\n",
        []),
    "a name that merely contains the macro": ("src/mod/a.cpp", "int MY_WIN32_FLAG = 0;\n", []),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_check_reports(tmp_path, case):
    name, body, expected = case
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(body, encoding="utf-8")
    arch_check.expect_reports(CHECK, tmp_path, "platform conditionals", expected,
                              "platform conditionals: 1 files, Windows and POSIX part only in the platform files")

