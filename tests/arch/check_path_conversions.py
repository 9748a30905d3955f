#!/usr/bin/python3
"""Checks that text becomes a path, and a path text, only in core/native_files.

On Windows a std::filesystem::path keeps UTF-16, and building one from a
narrow string (or asking it for .string() / .c_str()) converts through the
ANSI code page: a project under C:\\Users\\Zoë turns into a name that does not
exist, or worse, into another one. The program's text is UTF-8, so every
conversion goes through native::pathFromText / native::textOfPath, which
live in src/core/native_files*. Under src/, anywhere else, the check fails on

  - .string(), .generic_string(), .u8string(), .generic_u8string() (only a
    path has them),
  - .c_str() or .native() of a path (a name declared as a path in the file or
    its header, or what a path's member returns: .filename(), .path() ...),
    except in a *_windows.cpp file, where they are the UTF-16 the API takes,
  - a path built from narrow text: fs::path(x), fs::path x = x, x / name,
    name /= x, where x is a std::string, std::string_view or char* named in
    the file, a call of a function the file declares to return one, or
    std::string(...); string literals are fine, they are ASCII here,
  - a std::filesystem function, or a function whose declaration under src/
    takes a path, given such narrow text.

It reads declarations, not types, so it knows a name's type only where the
file or its header spells it; that is enough for the way this code is
written, and the self-test (test_check_path_conversions.py) shows what it
catches.

Usage: check_path_conversions.py [--root REPOSITORY]
"""

import pathlib
import re
import sys

import arch_check
from arch_check import strip

ALLOWED = re.compile(r"^src/core/native_files[^/]*$")
PATH_TYPE = r"(?:std::filesystem::|fs::)path"
NARROW_TYPE = r"(?:std::string_view|std::string|(?:const\s+)?char\s*\*)"
PATH_DECL = re.compile(PATH_TYPE + r"(?:\s*[&*]|\s*>)*\s+(\w+)\s*(?=[;,)=({\[]|$)")
NARROW_FUNCTION = re.compile(r"(?<![\w:<])(?:std::string_view|std::string)\s+(?:\w+::)*(\w+)\s*\(")
NARROW_DECL = re.compile(r"(?<![\w:<])" + NARROW_TYPE + r"(?:\s*[&*])*\s+(\w+)\s*(?=[;,)=({\[]|$)")
TEXT_OF_PATH = re.compile(r"\.(string|generic_string|u8string|generic_u8string)\s*\(\s*\)")
RAW_ACCESS = re.compile(r"((?:\w+|\))(?:\s*(?:\.|->)\s*\w+(?:\s*\(\s*\))?)*)\s*\.\s*(c_str|native)\s*\(\s*\)")
PATH_MEMBERS = ("path", "filename", "parent_path", "stem", "extension", "lexically_normal", "root_path",
                "relative_path", "root_name", "root_directory", "replace_extension", "lexically_relative")
CONSTRUCT = re.compile(PATH_TYPE + r"\s*[({]")
DECLARE = re.compile(PATH_TYPE + r"\s+(\w+)\s*(=|\(|\{)")
JOIN = re.compile(r"(?<![/*])(/=?)(?![/*=])\s*")
FS_CALL = re.compile(r"(?:std::filesystem|\bfs)::(\w+)\s*\(")
CALL = re.compile(r"(?<![\w:.>])(?:\w+::)*(\w+)\s*\(")
FUNCTION_DECL = re.compile(r"(\w+)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)")


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at `start`."""
    depth, args, current = 0, [], []
    for c in text[start:]:
        if c in "([{":
            depth += 1
            if depth == 1:
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current).strip())
                return [a for a in args if a]
        elif c == "," and depth == 1:
            args.append("".join(current).strip())
            current = []
            continue
        current.append(c)
    return []


def operand(text, start):
    """The operand that starts at `start`: a name with its member accesses and calls."""
    m = re.match(r"(?:\w+::)*\w+", text[start:])
    if not m:
        return ""
    end = start + m.end()
    while True:
        if end < len(text) and text[end] == "(":
            depth = 0
            for k in range(end, len(text)):
                depth += text[k] == "("
                depth -= text[k] == ")"
                if depth == 0:
                    end = k + 1
                    break
            continue
        more = re.match(r"\s*(?:\.|->)\s*\w+", text[end:])
        if not more:
            return text[start:end]
        end += more.end()


class Names:
    """What a file (and its own header) declares as paths and as narrow text.
    A name means what its nearest declaration above the use says (the
    header's count as above everything in the file)."""

    def __init__(self, text, header=""):
        self.declared = {}  # name -> sorted [(offset, is_path)]
        self.narrow_functions = set(NARROW_FUNCTION.findall(header) + NARROW_FUNCTION.findall(text))
        for base, source in ((-1, header), (0, text)):
            for regex, is_path in ((PATH_DECL, True), (NARROW_DECL, False)):
                for m in regex.finditer(source):
                    at = base if base < 0 else m.start(1)
                    self.declared.setdefault(m.group(1), []).append((at, is_path))
        for places in self.declared.values():
            places.sort()

    def _kind(self, name, at):
        kind = None
        for offset, is_path in self.declared.get(name, ()):
            if offset > at:
                break
            kind = is_path
        return kind

    def is_narrow(self, expr, at):
        expr = expr.strip()
        if re.match(r"^(?:std::)?string(?:_view)?\s*[({]", expr) or expr.endswith(("c_str()", "data()")):
            return True
        if re.search(r"\?\s*std::string\s*\(", expr):
            return True
        call = re.fullmatch(r"(?:\w+::)*(\w+)\s*\(.*\)", expr, re.DOTALL)
        if call and call.group(1) in self.narrow_functions:
            return True
        name = re.fullmatch(r"(?:\w+\s*(?:\.|->)\s*)*(\w+)", expr)
        return bool(name) and self._kind(name.group(1), at) is False

    def is_path(self, expr, at):
        expr = expr.strip()
        last = re.search(r"(\w+)\s*(\(\s*\))?$", expr)
        if not last:
            return False
        if last.group(2):
            return last.group(1) in PATH_MEMBERS
        return self._kind(last.group(1), at) is True


def path_taking_functions(root):
    """Names of functions declared under src/ with a path parameter, and the
    positions of those parameters."""
    found = {}
    for header in sorted((root / "src").rglob("*.h")):
        text = strip(header.read_text(encoding="utf-8", errors="replace"))
        for m in FUNCTION_DECL.finditer(text):
            params = [p for p in re.split(r",(?![^<]*>)", m.group(2))]
            positions = {i for i, p in enumerate(params) if re.search(PATH_TYPE + r"\b", p)}
            if positions and m.group(1) not in ("path",):
                found.setdefault(m.group(1), set()).update(positions)
    return found


def check_file(relative, text, names, functions):
    problems = []

    def report(offset, what):
        problems.append((text.count("\n", 0, offset) + 1, what))

    for m in TEXT_OF_PATH.finditer(text):
        report(m.start(), f".{m.group(1)}() of a path (native::textOfPath gives its UTF-8 text)")
    for m in RAW_ACCESS.finditer(text if not relative.endswith("_windows.cpp") else ""):
        if names.is_path(m.group(1), m.start()):
            report(m.start(2), f".{m.group(2)}() of a path (native::textOfPath gives its UTF-8 text)")
    for m in CONSTRUCT.finditer(text):
        args = arguments(text, m.end() - 1)
        if args and names.is_narrow(args[0], m.start()):
            report(m.start(), "a path built from narrow text (native::pathFromText reads UTF-8)")
    for m in DECLARE.finditer(text):
        if m.group(2) == "=":
            rhs = operand(text, m.end() + len(text[m.end():]) - len(text[m.end():].lstrip()))
            if names.is_narrow(rhs, m.start()):
                report(m.start(), "a path built from narrow text (native::pathFromText reads UTF-8)")
        else:
            args = arguments(text, m.end() - 1)
            if args and names.is_narrow(args[0], m.start()):
                report(m.start(), "a path built from narrow text (native::pathFromText reads UTF-8)")
    for m in JOIN.finditer(text):
        right = operand(text, m.end())
        if not right and text[m.end():].startswith("std::string"):
            right = "std::string("
        if right and names.is_narrow(right, m.start()):
            report(m.start(), f"a path joined with narrow text ('{m.group(1)}'; native::pathFromText reads UTF-8)")
    for m in FS_CALL.finditer(text):
        if m.group(1) == "path":
            continue
        for arg in arguments(text, m.end() - 1):
            if names.is_narrow(arg, m.start()):
                report(m.start(), f"std::filesystem::{m.group(1)} given narrow text (native::pathFromText reads UTF-8)")
                break
    for m in CALL.finditer(text):
        positions = functions.get(m.group(1))
        if not positions:
            continue
        args = arguments(text, m.end() - 1)
        if any(i < len(args) and names.is_narrow(args[i], m.start()) for i in positions):
            report(m.start(), f"{m.group(1)}() takes a path and is given narrow text (native::pathFromText reads UTF-8)")
    return sorted(set(problems))


def check(root):
    problems = []
    functions = path_taking_functions(root)
    files = sorted(p for p in (root / "src").rglob("*") if p.suffix in (".cpp", ".h") and p.is_file())
    for path in files:
        relative = path.relative_to(root).as_posix()
        if ALLOWED.match(relative):
            continue
        text = strip(path.read_text(encoding="utf-8", errors="replace"))
        header = path.with_suffix(".h")
        own = strip(header.read_text(encoding="utf-8", errors="replace")) if path.suffix == ".cpp" and header.is_file() else ""
        for line, what in check_file(relative, text, Names(text, own), functions):
            problems.append(f"{relative}:{line}: {what}")
    return problems, len(files)


def main():
    return arch_check.run(__doc__, check, "path conversions",
                          lambda files: f"{files} files, text and paths meet only in src/core/native_files")


if __name__ == "__main__":
    sys.exit(main())
