"""check_path_conversions.py on small made-up trees: each way of turning text
into a path (or a path into text) outside src/core/native_files is reported
at its line, and the ways that go through native::pathFromText /
native::textOfPath, or that are no conversion at all, pass."""

import pathlib

import pytest

import arch_check

CHECK = pathlib.Path(__file__).with_name("check_path_conversions.py")

HEADER = """\
#include <filesystem>
#include <string>
namespace vt::appconfig {
std::filesystem::path configPath(const std::filesystem::path& dir);
int count(const std::string& text);
}
"""

# Each snippet is the body of src/mod/a.cpp; the expected lines are the
# check's reports for it ("" when it must pass).
CASES = {
    "string() of a path": (
        "void f(const fs::path& p) {\n  log(p.string());\n}\n",
        ["src/mod/a.cpp:2: .string() of a path (native::textOfPath gives its UTF-8 text)"]),
    "generic_string() of a member's path": (
        "std::string f(const Artifact& a) { return a.path.generic_string(); }\n",
        ["src/mod/a.cpp:1: .generic_string() of a path (native::textOfPath gives its UTF-8 text)"]),
    "c_str() of a declared path": (
        "int f() {\n  fs::path dir = base();\n  return ::open(dir.c_str(), 0);\n}\n",
        ["src/mod/a.cpp:3: .c_str() of a path (native::textOfPath gives its UTF-8 text)"]),
    "c_str() of what a path member returns": (
        "int f(const Entry& e) { return ::open(e.path().filename().c_str(), 0); }\n",
        ["src/mod/a.cpp:1: .c_str() of a path (native::textOfPath gives its UTF-8 text)"]),
    "c_str() of a string is no conversion": (
        "void f(const std::string& url) { curl(url.c_str()); }\n",
        []),
    "c_str() of a path in a Windows file is its UTF-16": (
        "void f(const fs::path& p) { CreateFileW(p.c_str()); }\n",
        [], "src/mod/a_windows.cpp"),
    "a path constructed from a string": (
        "fs::path f(const std::string& dir) {\n  return std::filesystem::path(dir);\n}\n",
        ["src/mod/a.cpp:2: a path built from narrow text (native::pathFromText reads UTF-8)"]),
    "a path declared from a char pointer": (
        "fs::path f() {\n  const char* home = getenv(\"HOME\");\n  fs::path p = home;\n  return p;\n}\n",
        ["src/mod/a.cpp:3: a path built from narrow text (native::pathFromText reads UTF-8)"]),
    "a path declared from a function returning a string": (
        "std::string baseName(const fs::path& d);\nvoid f(const fs::path& d) {\n  const fs::path pkg = baseName(d);\n}\n",
        ["src/mod/a.cpp:3: a path built from narrow text (native::pathFromText reads UTF-8)"]),
    "a path joined with a string_view": (
        "fs::path f(const fs::path& dir, std::string_view name) { return dir / name; }\n",
        ["src/mod/a.cpp:1: a path joined with narrow text ('/'; native::pathFromText reads UTF-8)"]),
    "a path joined with a std::string temporary": (
        "fs::path f(const fs::path& dir) {\n  return dir / std::string(kName);\n}\n",
        ["src/mod/a.cpp:2: a path joined with narrow text ('/'; native::pathFromText reads UTF-8)"]),
    "a std::filesystem function given a string": (
        "void f(const Args& args) {\n"
        "  auto d = std::filesystem::absolute(args.empty() ? std::string(\".\") : args.front(), ec);\n}\n",
        ["src/mod/a.cpp:2: std::filesystem::absolute given narrow text (native::pathFromText reads UTF-8)"]),
    "a function declared with a path given a string": (
        "void f(const std::string& dir) {\n  auto p = appconfig::configPath(dir);\n}\n",
        ["src/mod/a.cpp:2: configPath() takes a path and is given narrow text (native::pathFromText reads UTF-8)"]),
    "a function declared with a string given a string": (
        "void f(const std::string& text) { (void)appconfig::count(text); }\n",
        []),
    "a name redeclared as a path further down": (
        "void f(const std::string& dir) { use(dir); }\n"
        "void g(const fs::path& dir) { auto p = dir / \"x\"; (void)::open(native::textOfPath(dir).c_str(), 0); }\n",
        []),
    "conversions through native_files, literals, division": (
        "fs::path f(const std::string& dir, int a, int b) {\n"
        "  const fs::path p = native::pathFromText(dir) / \"nhost\" / native::pathFromText(kName);\n"
        "  log(native::textOfPath(p));\n"
        "  int half = a / b;\n"
        "  return fs::path(\"/tmp\");\n}\n",
        []),
    "comments and string literals say nothing": (
        "// p.string() and fs::path(dir) in a comment\n"
        "/* dir / name */\n"
        "const char* kText = \"x.string() fs::path(dir)\";\n",
        []),
    "native_files itself converts": (
        "std::string textOfPath(const std::filesystem::path& path) { return path.string(); }\n",
        [], "src/core/native_files_posix.cpp"),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_check_reports(tmp_path, case):
    body, expected = case[0], case[1]
    name = case[2] if len(case) > 2 else "src/mod/a.cpp"
    (tmp_path / "src" / "appconfig").mkdir(parents=True)
    (tmp_path / "src" / "appconfig" / "local_config.h").write_text(HEADER, encoding="utf-8")
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(body, encoding="utf-8")
    arch_check.expect_reports(CHECK, tmp_path, "path conversions", expected,
                              "path conversions: 2 files, text and paths meet only in src/core/native_files")
