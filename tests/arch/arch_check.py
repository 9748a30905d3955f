"""What the source checks of tests/arch share: C++ text with its comments and
string literals out of the way, and the command line and report of a check."""

import argparse
import pathlib
import re
import subprocess
import sys


def strip(text):
    """Comments gone and string literals emptied (kept as ""), line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            raw = re.match(r'R"([^(]*)\(', text[i:]) if i > 0 and text[i - 1] == "R" else None
            if c == '"' and raw:
                end = text.find(")" + raw.group(1) + '"', i)
                j = n if end < 0 else end + len(raw.group(1)) + 2
            else:
                j = i + 1
                while j < n and text[j] != c and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                j += 1
            out.append(c + "\n" * text.count("\n", i, j) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def run(doc, check, label, summary):
    """Runs `check(root)` -> (problems, count) for --root (default: this
    repository), prints each problem and a last line "<label>: ...": the
    number of problems, or `summary(count)` when there are none. The exit
    status: 1 with problems, else 0."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parents[2],
                        help="repository root (default: the one holding this script)")
    problems, count = check(parser.parse_args().root)
    for p in problems:
        print(p)
    if problems:
        print(f"{label}: {len(problems)} problem(s)")
        return 1
    print(f"{label}: {summary(count)}")
    return 0


def expect_reports(script, root, label, expected, clean_summary):
    """For the self-tests: runs `script` on the made-up tree `root` and
    asserts it printed exactly `expected` and the count, or `clean_summary`
    when nothing is expected, and failed only then."""
    run = subprocess.run([sys.executable, str(script), "--root", str(root)], capture_output=True, text=True)
    summary = [f"{label}: {len(expected)} problem(s)"] if expected else [clean_summary]
    assert run.stdout.splitlines() == expected + summary
    assert run.stderr == ""
    assert run.returncode == (1 if expected else 0)
