#!/usr/bin/python3
"""Checks that the code, src/CMakeLists.txt and ARCHITECTURE.md describe one module graph.

ARCHITECTURE.md's table ("| Module | Job | May use |") is the one source of
truth. The code has an edge A → B when a file under src/A/ has a quote include
whose first path component is the module directory B. A header of A is public
when something outside src/A/ (another module, tests/, bench/, fuzz/) includes
it. The check prints one line per problem and fails when
  - a module includes a module the table does not let it use,
  - a vt_module() in src/CMakeLists.txt links a module the table does not allow,
  - a module includes a module its vt_module() does not link (it would build
    only through some other module's link),
  - a module's public header includes a module it links PRIVATE, or it links a
    module PUBLIC that none of its public headers includes,
  - the table allows an edge nothing uses (the table says what the code does),
  - the table allows an edge the "Never:" paragraph forbids,
  - the table, the vt_module() calls and the directories under src/ do not
    name the same modules.

Usage: check_module_graph.py [--root REPOSITORY]
"""

import pathlib
import re
import sys

import arch_check

ARROW = "→"
ARCHITECTURE = "ARCHITECTURE.md"
CMAKE = "src/CMakeLists.txt"
OUTSIDE_DIRS = ("tests", "bench", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s*"(([^"/]+)/[^"]*)"')
TABLE_HEADER = re.compile(r"^\|\s*Module\s*\|\s*Job\s*\|\s*May use\s*\|\s*$")
TABLE_ROW = re.compile(r"^\|\s*`(\w+)`\s*\|.*\|\s*([^|]*?)\s*\|\s*$")
MODULE_CALL = re.compile(r"^\s*vt_module\(\s*(\w+)\b([^)]*)\)", re.MULTILINE)
MODULE_TARGET = re.compile(r"^vt_(\w+)$")
NEVER_SIDE = re.compile(r"^(anything|`\w+`(?:/`\w+`)*)$")


class Table:
    """The "May use" table and the "Never:" rules of ARCHITECTURE.md."""

    def __init__(self, lines, problems):
        self.allowed = {}  # module -> set of modules it may use
        self.row = {}  # module -> line number of its row
        self.never = []  # (line number, rule text, froms, tos)
        header = next((i for i, line in enumerate(lines) if TABLE_HEADER.match(line)), None)
        if header is None:
            problems.append(f'{ARCHITECTURE}: no "| Module | Job | May use |" table')
            return
        for number in range(header + 3, len(lines) + 1):  # past the header and its |---| line
            line = lines[number - 1]
            if not line.startswith("|"):
                break
            match = TABLE_ROW.match(line)
            if not match:
                problems.append(f"{ARCHITECTURE}:{number}: cannot read this row")
                continue
            module, cell = match.groups()
            self.row[module] = number
            names = set() if cell.startswith("(") else {n.strip().strip("`") for n in cell.split(",")}
            self.allowed[module] = names
        for module, names in self.allowed.items():
            for name in sorted(names - self.allowed.keys()):
                problems.append(f"{ARCHITECTURE}:{self.row[module]}: {module} may use '{name}', which is no module in the table")
            names.intersection_update(self.allowed.keys())
        self._read_never(lines, problems)

    def _read_never(self, lines, problems):
        start = next((i for i, line in enumerate(lines) if line.startswith("Never:")), None)
        if start is None:
            problems.append(f'{ARCHITECTURE}: no "Never:" paragraph')
            return
        end = start
        while end + 1 < len(lines) and lines[end + 1].strip():
            end += 1
        text = " ".join(lines[start:end + 1])[len("Never:"):].strip().rstrip(".")
        for rule in (r.strip() for r in text.split(";")):
            sides = [s.strip() for s in rule.split(ARROW)]
            if len(sides) != 2 or not all(NEVER_SIDE.match(s) for s in sides):
                problems.append(f"{ARCHITECTURE}:{start + 1}: cannot read the Never rule '{rule}'")
                continue
            froms, tos = (set(self.allowed) if s == "anything" else {n.strip("`") for n in s.split("/")} for s in sides)
            for name in sorted((froms | tos) - self.allowed.keys()):
                problems.append(f"{ARCHITECTURE}:{start + 1}: the Never rule '{rule}' names '{name}', which is no module in the table")
            self.never.append((start + 1, rule, froms, tos))


def read_links(text, modules, problems):
    """Returns {module: (line of its vt_module() call, PUBLIC modules, PRIVATE modules)}."""
    text = re.sub(r"#[^\n]*", "", text)  # comments; keeps the line numbers
    links = {}
    for call in MODULE_CALL.finditer(text):
        module, where = call.group(1), f"{CMAKE}:{text.count(chr(10), 0, call.start()) + 1}"
        kinds = {"PUBLIC": set(), "PRIVATE": set()}
        kind = None
        for token in call.group(2).split():
            if token in ("PUBLIC", "PRIVATE", "EXTRA_DIRS"):
                kind = token
                continue
            target = MODULE_TARGET.match(token)
            if not target or kind == "EXTRA_DIRS":
                continue
            if kind is None:
                problems.append(f"{where}: vt_module({module}) links {token} neither PUBLIC nor PRIVATE")
            elif target.group(1) not in modules:
                problems.append(f"{where}: vt_module({module}) links {token}, which is no module in the table")
            else:
                kinds[kind].add(target.group(1))
        links[module] = (where, kinds["PUBLIC"], kinds["PRIVATE"])
    return links


def source_files(directory):
    return sorted(p for p in directory.rglob("*") if p.suffix in (".cpp", ".h") and p.is_file())


def module_includes(path):
    """Yields (line number, included path, first path component) for each quote include with a directory."""
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


def scan(root, modules):
    """Returns the edges {(from, to): [(file, line, from a public header)]} of the code under src/."""
    src = root / "src"
    included_from = {}  # "mod/x.h" -> directories (module names or tests/bench/fuzz) that include it
    files = [(p, p.relative_to(src).parts[0] if len(p.relative_to(src).parts) > 1 else "") for p in source_files(src)]
    for name in OUTSIDE_DIRS:
        if (root / name).is_dir():
            files += [(p, name) for p in source_files(root / name)]
    for path, owner in files:
        for _, header, _ in module_includes(path):
            included_from.setdefault(header, set()).add(owner)
    edges = {}
    for path, owner in files:
        if owner not in modules or not path.is_relative_to(src):
            continue
        relative = path.relative_to(src).as_posix()
        public = path.suffix == ".h" and bool(included_from.get(relative, set()) - {owner})
        for number, _, to in module_includes(path):
            if to in modules and to != owner:
                edges.setdefault((owner, to), []).append((path.relative_to(root).as_posix(), number, public))
    return edges


def describe(places):
    first = f"{places[0][0]}:{places[0][1]}"
    rest = [f"{p}:{n}" for p, n, _ in places[1:4]]
    more = f", {len(places) - 4} more" if len(places) > 4 else ""
    return first, f" (also {', '.join(rest)}{more})" if rest else ""


def check(root):
    problems = []
    table = Table((root / ARCHITECTURE).read_text(encoding="utf-8").splitlines(), problems)
    modules = set(table.allowed)
    links = read_links((root / CMAKE).read_text(encoding="utf-8"), modules, problems)
    directories = {p.name for p in (root / "src").iterdir() if p.is_dir()}
    for name in sorted(directories - modules):
        problems.append(f"src/{name}: a module directory the table does not list")
    for name in sorted(modules - directories):
        problems.append(f"{ARCHITECTURE}:{table.row[name]}: the table lists {name}, but there is no src/{name}")
    for name in sorted(modules - links.keys()):
        problems.append(f"{ARCHITECTURE}:{table.row[name]}: the table lists {name}, but {CMAKE} has no vt_module({name})")

    edges = scan(root, modules)
    for (frm, to), places in sorted(edges.items()):
        first, also = describe(places)
        if to not in table.allowed[frm]:
            problems.append(f"{first}: {frm} {ARROW} {to} is not allowed by {ARCHITECTURE}{also}")
            continue
        if frm not in links:
            continue
        where, public, private = links[frm]
        public_places = [p for p in places if p[2]]
        if to not in public | private:
            problems.append(f"{where}: vt_module({frm}) does not link vt_{to}, which {first} includes")
        elif public_places and to not in public:
            problems.append(f"{where}: vt_module({frm}) links vt_{to} PRIVATE, but the public header {describe(public_places)[0]} includes it")
    for frm, (where, public, private) in sorted(links.items()):
        for to in sorted((public | private) - table.allowed.get(frm, set())):
            problems.append(f"{where}: vt_module({frm}) links vt_{to}: {frm} {ARROW} {to} is not allowed by {ARCHITECTURE}")
        for to in sorted(public & table.allowed.get(frm, set())):
            if not any(p[2] for p in edges.get((frm, to), [])):
                problems.append(f"{where}: vt_module({frm}) links vt_{to} PUBLIC, but no public header of {frm} includes {to}/")
    for frm, names in sorted(table.allowed.items()):
        for to in sorted(names):
            if (frm, to) not in edges:
                problems.append(f"{ARCHITECTURE}:{table.row[frm]}: {frm} {ARROW} {to} is allowed, but nothing in src/{frm} includes {to}/")
            for number, rule, froms, tos in table.never:
                if frm in froms and to in tos:
                    problems.append(f"{ARCHITECTURE}:{table.row[frm]}: {frm} {ARROW} {to} is allowed, but line {number} says never ({rule})")
    return problems, len(modules), sum(len(n) for n in table.allowed.values())


def main():
    def counted(root):
        problems, modules, edges = check(root)
        return problems, (modules, edges)

    return arch_check.run(__doc__, counted, "module graph",
                          lambda counts: f"{counts[0]} modules, {counts[1]} edges, as {ARCHITECTURE} says")


if __name__ == "__main__":
    sys.exit(main())
