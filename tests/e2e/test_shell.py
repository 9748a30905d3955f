"""The command shell as a user meets it: help, version, argument and flag
errors, JSON errors, colours and shell completion."""
import json
import os
import re

from conftest import VT_BIN, needs_pty, posix_only, vt_argv
from terminal import InteractiveBash, run_on_pty

TIP = "\n\nTip: if a value starts with '-', put '--' before it (e.g. 'vt config set port -- -1')"


def error_text(stderr):
    """The message of a plain (uncoloured) error report."""
    assert stderr.startswith("\n  ❌  Error: ") and stderr.endswith("\n\n"), repr(stderr)
    return stderr[len("\n  ❌  Error: "):-2]


def test_root_without_command_prints_help(vt):
    r = vt.run()
    assert r.returncode == 0
    assert r.stdout.startswith("\n  Vantora CLI\n  Deploy any app with a single command.")
    assert "\nUsage:\n  vt [command]\n\nExamples:\n  # Deploy your app" in r.stdout
    assert "\n  deploy      Deploy your app — one command does it all!\n" in r.stdout
    assert "\nFlags:\n      --debug            Enable debug output\n" in r.stdout
    assert r.stdout.endswith('\nUse "vt [command] --help" for more information about a command.\n'
                             'Use "vt help environment" for the environment variables vt reads.\n')
    assert r.stderr == ""


ENVIRONMENT_HELP = """\
Environment variables vt reads (an empty value counts as unset):

  VT_AUTH_URL         auth service address, instead of the built-in one
  VT_GRAPHQL_URL      GraphQL endpoint (ends in /v1/graphql), instead of the built-in one
  VT_STORAGE_URL      artifact storage address (ends in /files), instead of the built-in one
  VT_LOGS_URL         log service address (ends in /logs), instead of the built-in one
  VT_RELEASES_URL     release host address (update manifest and downloads), instead of the built-in one
  VT_REGISTRY_HOST    container registry host name, instead of the built-in one
  VT_HOSTING_DOMAIN   hosting domain of the app addresses, instead of the built-in one
  VT_AI_URL           AI endpoint address (chat completions), instead of the built-in one
  VT_AI_KEY           API key for AI-assisted detection when --ai-key is not given
  VT_NO_AUTO_UPDATE   set to anything but 0 or false: no automatic update, as with --no-auto-update
  CI                  true or 1: no automatic update, as with --no-auto-update
  NO_COLOR            set: no colours in the output
  TERM                dumb: no colours in the output
  HTTP_PROXY          detected and ignored: vt never connects through a proxy (a warning says so)
  HTTPS_PROXY         detected and ignored, as HTTP_PROXY
  http_proxy          detected and ignored, as HTTP_PROXY
  https_proxy         detected and ignored, as HTTP_PROXY
  SSL_CERT_FILE       file of trusted CA certificates for TLS, instead of the system's (the pins still apply)
  SSL_CERT_DIR        directory of trusted CA certificates for TLS, instead of the system's (the pins still apply)
  BROWSER             program vt open starts with the address (default: xdg-open; open on macOS; start on Windows)
  PATH                where vt open looks for that program when it is named without a directory
  XDG_CONFIG_HOME     configuration directory on Linux: $XDG_CONFIG_HOME/vantora/cli
  HOME                configuration directory on Linux without XDG_CONFIG_HOME: $HOME/.config/vantora/cli
  APPDATA             configuration directory on Windows when the roaming AppData folder is unknown
  TMPDIR              directory of temporary files on Linux (default /tmp; Windows uses TMP and TEMP)
"""


def test_environment_help(vt):
    r = vt.run("help", "environment")
    assert (r.returncode, r.stdout, r.stderr) == (0, ENVIRONMENT_HELP, "")
    # A topic, not a command: running it stays an unknown command, and other
    # words after help are still unknown topics.
    r = vt.run("environment")
    assert (r.returncode, error_text(r.stderr)) == (1, 'unknown command "environment" for "vt"')
    r = vt.run("help", "environ")
    assert r.returncode == 0 and r.stderr.startswith('Unknown help topic [`environ`]\n')


# Where the sources read a variable through something other than a literal
# name: the file and how its names are written there (None: the file defines
# the lookup by name, whose callers are read).
INDIRECT_READERS = {
    "src/core/settings.cpp": r'\{"(VT_\w+)",',
    "src/auth/auth.cpp": r'"(\w*_(?:PROXY|proxy))"',
    "src/commands/execute.cpp": r'\benv\("(\w+)"\)',
    "src/os/os.h": None,
    "src/os/os_posix.cpp": None,
    "src/os/os_windows.cpp": None,
}
LOOKUP = r"(?:getenv|environmentVariable)\("


def variables_read_by_sources():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    names = set()
    for directory, _, files in os.walk(os.path.join(root, "src")):
        for name in files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            text = open(path, encoding="utf-8").read()
            names.update(re.findall(LOOKUP + r'L?"(\w+)"\)', text))
            if re.search(LOOKUP + r'(?!L?")', text):
                assert relative in INDIRECT_READERS, f"{relative} reads a variable by a name this test cannot see"
                if INDIRECT_READERS[relative] is not None:
                    names.update(re.findall(INDIRECT_READERS[relative], text))
    return names


def test_environment_help_names_every_variable_read(vt):
    listed = {line.split()[0] for line in ENVIRONMENT_HELP.splitlines()[2:]}
    read = variables_read_by_sources()
    assert {"VT_AUTH_URL", "VT_AI_URL", "https_proxy", "NO_COLOR", "CI", "PATH"} <= read
    assert read <= listed, sorted(read - listed)


def test_version_flag(vt):
    for flag in ("--version", "-v"):
        r = vt.run(flag)
        assert (r.returncode, r.stdout, r.stderr) == (0, "Vantora CLI v0.0.24\n", "")


def test_command_help_layout(vt):
    r = vt.run("tunnel", "start", "--help")
    assert r.returncode == 0
    assert r.stdout == (
        "Start a tunnel to expose a local service. \n"
        "NAME must contain only letters, numbers, and hyphens.\n\n"
        "Usage:\n  vt tunnel start NAME [flags]\n\n"
        "Aliases:\n  start, s, up\n\n"
        "Flags:\n"
        "  -h, --help       help for start\n"
        "  -p, --port int   Local port to tunnel (default 8080)\n\n"
        "Global Flags:\n"
        "      --debug            Enable debug output\n"
        "  -f, --file string      Input file (- for stdin)\n"
        "      --json             Output in JSON format (for scripts & AI)\n"
        "      --no-auto-update   Skip automatic updates (also when VT_NO_AUTO_UPDATE or CI=true is set)\n")
    assert vt.run("help", "tunnel", "start").stdout == r.stdout


def test_argument_count_errors(vt):
    cases = [
        (("deploy", "a", "b"), "accepts at most 1 arg(s), received 2"),
        (("tunnel", "start"), "accepts 1 arg(s), received 0"),
        (("delete",), "requires at least 1 arg(s), only received 0"),
        (("config", "extra"), 'unknown command "extra" for "vt config"'),
    ]
    for args, message in cases:
        r = vt.run(*args)
        assert r.returncode == 1, args
        assert r.stdout == "", args
        assert error_text(r.stderr) == message, args


def test_negative_value_needs_double_dash(vt):
    r = vt.run("config", "set", "port", "-1")
    assert r.returncode == 1
    assert error_text(r.stderr) == "unknown shorthand flag: '1' in -1" + TIP

    r = vt.run("config", "set", "port", "--", "-1")
    assert r.returncode == 1
    assert "unknown shorthand flag" not in r.stderr
    assert "Tip:" not in r.stderr


def test_missing_flag_value_gets_the_tip(vt):
    # The flag goes first here, so the value-less --name stays last.
    r = vt.run("--no-auto-update", "deploy", "--name")
    assert error_text(r.stderr) == "flag needs an argument: --name" + TIP
    r = vt.run("deploy", "--port", "abc")
    assert error_text(r.stderr) == (
        'invalid argument "abc" for "--port" flag: strconv.ParseInt: parsing "abc": invalid syntax')


def test_flag_error_with_json_is_one_json_line(vt):
    r = vt.run("deploy", "--bogus", "--json")
    assert r.returncode == 1
    assert r.stdout == ""
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and r.stderr.endswith("\n")
    assert json.loads(lines[0]) == {"error": "unknown flag: --bogus"}
    # An attached value is not the bare flag: the error stays for people.
    r = vt.run("deploy", "--bogus", "--json=true")
    assert error_text(r.stderr) == "unknown flag: --bogus"


def test_unknown_command_suggests(vt):
    r = vt.run("deplyo")
    assert r.returncode == 1
    # The report trims the message, so the suggestion list's last line break goes.
    assert error_text(r.stderr) == 'unknown command "deplyo" for "vt"\n\nDid you mean this?\n\tdeploy'
    r = vt.run("frobnicate")
    assert error_text(r.stderr) == 'unknown command "frobnicate" for "vt"'


def run_in_pty(argv, env):
    """Run argv with a pseudo-terminal as its standard output; return the bytes."""
    code, out, _ = run_on_pty(argv, env)
    return code, out


@needs_pty
def test_colours_only_on_a_terminal(vt):
    env = dict(vt.env, TERM="xterm")
    code, out = run_in_pty(vt_argv("deploy", "a", "b", "--no-auto-update"), env)
    assert code == 1
    assert b"\x1b[31;1m\r\n  \xe2\x9d\x8c  Error: accepts at most 1 arg(s), received 2\r\n\r\n\x1b[0m" in out

    for extra in ({"NO_COLOR": "1"}, {"TERM": "dumb"}):
        code, out = run_in_pty(vt_argv("deploy", "a", "b", "--no-auto-update"), dict(env, **extra))
        assert code == 1 and b"\x1b[" not in out and b"Error: accepts at most" in out, extra
    # Not a terminal: no escapes whatever TERM says.
    r = vt.run("deploy", "a", "b", env={"TERM": "xterm"})
    assert "\x1b[" not in r.stderr


def test_completion_scripts(vt):
    for shell in ("bash", "zsh", "fish", "powershell"):
        r = vt.run("completion", shell)
        assert r.returncode == 0 and "__complete" in r.stdout, shell
    r = vt.run("--no-auto-update", "__complete", "dep")
    assert r.stdout == "deploy\tDeploy your app — one command does it all!\n:4\n"


@posix_only("bash starts vt by its name on PATH, which a Windows executable under Wine is not")
def test_bash_completes_commands_interactively(vt, tmp_path):
    with InteractiveBash(VT_BIN, vt.env, vt.project, tmp_path) as bash:
        # Complete, then turn the line into an echo of itself to see it whole.
        bash.type(b"vt dep\t")
        bash.read_until(b"loy")
        bash.type(b"\x01echo \n")
        seen = bash.read_until(b"vt deploy\r\n")
        assert b"vt deploy\r\n" in seen, seen
