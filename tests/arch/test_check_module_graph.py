"""check_module_graph.py against small made-up repositories: a tree that agrees
with itself passes, and each kind of disagreement is reported, exactly once and
with the place to fix it."""

import pathlib
import subprocess
import sys

import pytest

CHECK = pathlib.Path(__file__).with_name("check_module_graph.py")

ARCHITECTURE = """\
# Architecture

| Module | Job | May use |
|---|---|---|
| `core` | errors | (no other module) |
| `net` | HTTP | core |
| `app` | the program | core, net |

Never: `core` → anything; `core`/`net` → `app`;
anything → `app`.
"""

CMAKE = """\
# vt_module(app) must follow ARCHITECTURE.md
vt_module(core PUBLIC fmt::fmt PRIVATE PkgConfig::RE2)
vt_module(net  PUBLIC vt_core)
vt_module(app  PUBLIC vt_core
               PRIVATE vt_net EXTRA_DIRS app/parts)
"""

# Headers included from another module or from tests/ are public; app/detail.h
# is private, so the net/ it includes does not make vt_net PUBLIC.
TREE = {
    "ARCHITECTURE.md": ARCHITECTURE,
    "src/CMakeLists.txt": CMAKE,
    "src/main.cpp": '#include "app/app.h"\n',
    "src/core/error.h": "#include <fmt/format.h>\n",
    "src/core/error.cpp": '#include "core/error.h"\n#include "vt/build_settings.h"\n',
    "src/net/http.h": '#include "core/error.h"\n',
    "src/net/http.cpp": '#include "net/http.h"\n#include <string>\n',
    "src/app/app.h": '#include "core/error.h"\n',
    "src/app/detail.h": '#include "net/http.h"\n',
    "src/app/app.cpp": '#include "app/app.h"\n#include "app/detail.h"\n#include "net/http.h"\n',
    "src/app/parts/part.cpp": '  #  include "core/error.h"\n#include "part.h"\n',
    "tests/unit/app_test.cpp": '#include "app/app.h"\n',
    "tests/unit/net_test.cpp": '#include "net/http.h"\n',
}


def replace(path, old, new):
    def change(tree):
        assert old in tree[path]
        tree[path] = tree[path].replace(old, new)
    return change


def remove(path):
    def change(tree):
        del tree[path]
    return change


def add(path, text):
    def change(tree):
        tree[path] = tree.get(path, "") + text
    return change


CASES = {
    "a tree that agrees passes": (
        [], ["module graph: 3 modules, 3 edges, as ARCHITECTURE.md says"]),
    "include of a module the table does not allow": (
        [add("src/net/http.cpp", '#include "app/app.h"\n')],
        ["src/net/http.cpp:3: net → app is not allowed by ARCHITECTURE.md"]),
    "forbidden includes in a nested directory, one line for the edge": (
        [add("src/net/deep/a.cpp", '#include "app/app.h"\n#include "app/app.h"\n')],
        ["src/net/deep/a.cpp:1: net → app is not allowed by ARCHITECTURE.md (also src/net/deep/a.cpp:2)"]),
    "include that builds only through another module's link": (
        [replace("src/CMakeLists.txt", "PRIVATE vt_net ", "")],
        ["src/CMakeLists.txt:4: vt_module(app) does not link vt_net, which src/app/app.cpp:3 includes"]),
    "link the table does not allow": (
        [replace("src/CMakeLists.txt", "vt_module(net  PUBLIC vt_core)", "vt_module(net  PUBLIC vt_core PRIVATE vt_app)")],
        ["src/CMakeLists.txt:3: vt_module(net) links vt_app: net → app is not allowed by ARCHITECTURE.md"]),
    "a commented-out link is no link": (
        [replace("src/CMakeLists.txt", "vt_module(net  PUBLIC vt_core)", "vt_module(net  PUBLIC vt_core # vt_app\n)")],
        ["module graph: 3 modules, 3 edges, as ARCHITECTURE.md says"]),
    "link of something that is no module": (
        [replace("src/CMakeLists.txt", "PUBLIC vt_core)", "PUBLIC vt_core vt_nothing)")],
        ["src/CMakeLists.txt:3: vt_module(net) links vt_nothing, which is no module in the table"]),
    "public header needs a module linked PRIVATE": (
        [add("src/app/app.h", '#include "net/http.h"\n')],
        ["src/CMakeLists.txt:4: vt_module(app) links vt_net PRIVATE, but the public header src/app/app.h:2 includes it"]),
    "module linked PUBLIC that no public header needs": (
        [replace("src/CMakeLists.txt", "PUBLIC vt_core\n               PRIVATE vt_net", "PUBLIC vt_core vt_net\n              ")],
        ["src/CMakeLists.txt:4: vt_module(app) links vt_net PUBLIC, but no public header of app includes net/"]),
    "edge the table allows and nothing uses": (
        [remove("src/app/detail.h"), replace("src/app/app.cpp", '#include "app/detail.h"\n#include "net/http.h"\n', "")],
        ["ARCHITECTURE.md:7: app → net is allowed, but nothing in src/app includes net/"]),
    "edge the table allows and the Never list forbids": (
        [replace("ARCHITECTURE.md", "`net` → `app`;", "`net` → `app`; `app` → `net`/`core`;")],
        ["ARCHITECTURE.md:7: app → core is allowed, but line 9 says never (`app` → `net`/`core`)",
         "ARCHITECTURE.md:7: app → net is allowed, but line 9 says never (`app` → `net`/`core`)"]),
    "Never rule that cannot be read": (
        [replace("ARCHITECTURE.md", "`net` → `app`;", "`net` to `app`;")],
        ["ARCHITECTURE.md:9: cannot read the Never rule '`core`/`net` to `app`'"]),
    "table naming an unknown module": (
        [replace("ARCHITECTURE.md", "| core, net |", "| core, net, every module above |")],
        ["ARCHITECTURE.md:7: app may use 'every module above', which is no module in the table"]),
    "module directory missing from the table": (
        [add("src/extra/x.cpp", '#include "core/error.h"\n')],
        ["src/extra: a module directory the table does not list"]),
    "table module without a directory or a vt_module()": (
        [replace("ARCHITECTURE.md", "| `app` |", "| `gone` | nothing | core |\n| `app` |")],
        ["ARCHITECTURE.md:7: the table lists gone, but there is no src/gone",
         "ARCHITECTURE.md:7: the table lists gone, but src/CMakeLists.txt has no vt_module(gone)",
         "ARCHITECTURE.md:7: gone → core is allowed, but nothing in src/gone includes core/"]),
}


@pytest.mark.parametrize("changes, expected", CASES.values(), ids=CASES.keys())
def test_check_reports(tmp_path, changes, expected):
    tree = dict(TREE)
    for change in changes:
        change(tree)
    for name, text in tree.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    run = subprocess.run([sys.executable, str(CHECK), "--root", str(tmp_path)], capture_output=True, text=True)
    passes = expected[-1].startswith("module graph:")
    summary = [] if passes else [f"module graph: {len(expected)} problem(s)"]
    assert run.stdout.splitlines() == expected + summary
    assert run.stderr == ""
    assert run.returncode == (0 if passes else 1)
