"""The manual pages the `man` target writes: one per command help lists,
rendered by groff without a warning, each saying what the help says."""
import os
import re
import shutil
import subprocess

import pytest

GENERATOR = os.environ["VT_MAN_PAGES"]
VT_BIN = os.environ["VT_BIN"]
GROFF = shutil.which("groff")


def vt_help(*path):
    r = subprocess.run([VT_BIN, *path, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    return r.stdout


def subcommands(help_text):
    """(name, short help) of each command an "Available Commands:" block lists."""
    block = help_text.split("\nAvailable Commands:\n", 1)
    if len(block) == 1:
        return []
    rows = block[1].split("\n\n", 1)[0].splitlines()
    return [tuple(row.strip().split(None, 1)) for row in rows]


def command_tree(path=()):
    """{page name: (command path, short help)} below `path`, walked through vt's own help."""
    pages = {}
    for name, short in subcommands(vt_help(*path)):
        if name == "help":  # help is listed, but is no command to document
            continue
        sub = (*path, name)
        pages["-".join(("vt",) + sub) + ".1"] = (sub, short)
        pages.update(command_tree(sub))
    return pages


@pytest.fixture(scope="module")
def pages(tmp_path_factory):
    out = tmp_path_factory.mktemp("man")
    r = subprocess.run([GENERATOR, str(out)], capture_output=True, text=True, timeout=60)
    assert (r.returncode, r.stderr) == (0, "")
    return out


def render(page):
    """The page as plain text with its runs of white space (filling, justifying)
    made one space, and groff's warnings."""
    r = subprocess.run([GROFF, "-man", "-Tutf8", "-ww", "-P-cbou", str(page)], capture_output=True, timeout=60)
    return " ".join(r.stdout.decode("utf-8").split()), r.stderr.decode("utf-8")


def flag_names(help_text):
    return re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", help_text, re.MULTILINE)


def test_one_page_per_command(pages):
    expected = {"vt.1"} | set(command_tree())
    assert {"vt-deploy.1", "vt-open.1", "vt-config-set.1", "vt-tunnel-start.1"} <= expected
    assert {p.name for p in pages.iterdir()} == expected


def test_pages_are_plain_roff(pages):
    for page in pages.iterdir():
        text = page.read_bytes()
        assert text.isascii(), page.name  # other text travels as \[uXXXX]
        lines = text.decode().splitlines()
        assert lines[0].startswith('.TH "' + page.name[:-2].upper().replace("-", "\\-") + '" "1" '), page.name
        requests = {line.split()[0] for line in lines if line.startswith((".", "'"))}
        assert requests <= {".TH", ".nh", ".SH", ".PP", ".TP", ".nf", ".fi"}, (page.name, requests)
        for section in (".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION"):
            assert section in lines, (page.name, section)


@pytest.mark.skipif(GROFF is None, reason="groff is not installed: the roff structure is checked above")
def test_pages_render_what_the_help_says(pages):
    for name, (path, short) in {"vt.1": ((), None), **command_tree()}.items():
        text, warnings = render(pages / name)
        assert warnings == "", (name, warnings)
        help_text = vt_help(*path)
        if short is not None:
            assert f" NAME {name[:-2]} - {short} SYNOPSIS " in text, name
        for usage in re.findall(r"^  (vt .*)$", help_text.split("\nUsage:\n", 1)[1].split("\n\n", 1)[0],
                                re.MULTILINE):
            assert " ".join(usage.split()) in text, (name, usage)
        for flag in flag_names(help_text):
            assert flag in text, (name, flag)
        for child, _ in subcommands(help_text):
            if child != "help":
                assert f"{'-'.join(('vt',) + path + (child,))}(1)" in text, (name, child)


@pytest.mark.skipif(GROFF is None, reason="groff is not installed: the roff structure is checked above")
def test_root_page_lists_the_environment(pages):
    text, _ = render(pages / "vt.1")
    environment = text.split(" ENVIRONMENT ", 1)[1].split(" SEE ALSO ", 1)[0]
    r = subprocess.run([VT_BIN, "help", "environment"], capture_output=True, text=True, timeout=30)
    variables = [line.split()[0] for line in r.stdout.splitlines()[2:]]
    assert "BROWSER" in variables
    for variable in variables:
        assert f" {variable} " in environment, variable
