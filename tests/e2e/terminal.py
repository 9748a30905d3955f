"""A program run on a pseudo-terminal, for what a person at a terminal sees."""
import os
import pty
import re
import select
import subprocess
import termios
import time


CONTROL_SEQUENCE = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])")


def _screen_text(match):
    # A cursor moved forward passes over blanks: the console writes spaces so.
    if match.group(2) != b"C":
        return b""
    count = match.group(1)
    return b" " * (int(count) if count.isdigit() else 1)


def shown(data):
    """What output bytes show as text: control sequences and carriage returns
    taken out. Wine's console redraws each character it writes between
    sequences of its own, vt's colour sequences too: a second pass takes
    those out once they are whole again."""
    for _ in range(2):
        data = CONTROL_SEQUENCE.sub(_screen_text, data)
    return data.replace(b"\r", b"")


def run_on_pty(argv, env, cwd=None, answer=None, raw_output=False, stderr_on_pty=True, timeout=20):
    """Runs argv with a pseudo-terminal as its standard output (and standard
    error, unless `stderr_on_pty` is false: then it is piped). With `answer`,
    a pair (text to wait for, text to type) or a list of them, standard input
    is the terminal too and each text is typed once its prompt is shown
    after the one before; otherwise standard input is empty. `raw_output`
    turns the terminal's LF -> CR LF off, so the bytes read are the bytes
    written. Returns (exit status, output bytes,
    standard error bytes or None)."""
    master, slave = pty.openpty()
    if raw_output:
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
    if os.environ.get("VT_WINE"):
        # Wine's console takes Enter as the "\r" a terminal sends, which the
        # line discipline would otherwise turn into "\n" on the way.
        attrs = termios.tcgetattr(slave)
        attrs[0] &= ~termios.ICRNL
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(argv, stdin=slave if answer else subprocess.DEVNULL, stdout=slave,
                            stderr=slave if stderr_on_pty else subprocess.PIPE, cwd=cwd, env=env, close_fds=True)
    os.close(slave)
    out = bytearray()
    answers = [answer] if isinstance(answer, tuple) else list(answer or [])
    seen = 0  # of `out`, what the next prompt is looked for after
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 1 << 16)
                except OSError:  # EIO: the last writer has gone
                    break
                if not chunk:
                    break
                out += chunk
            elif proc.poll() is not None:
                break
            if answers:
                prompt, text = answers[0][0].encode(), answers[0][1]
                at = shown(bytes(out)).find(prompt, seen)
                if at >= 0:
                    answers.pop(0)
                    seen = at + len(prompt)
                    os.write(master, text.encode())
        err = proc.communicate(timeout=10)[1]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    return proc.returncode, bytes(out), err


class InteractiveBash:
    """An interactive bash on a pseudo-terminal with vt's completion loaded
    and `vt_bin` on PATH as vt, for what a person typing sees; a context
    manager that ends the shell."""

    def __init__(self, vt_bin, env, cwd, home):
        bindir = home / "bin"
        bindir.mkdir(exist_ok=True)
        (bindir / "vt").symlink_to(vt_bin)
        rc = home / "bashrc"
        rc.write_text("PS1='$ '\nsource <(vt completion bash)\n")
        env = dict(env, PATH=f"{bindir}:{env['PATH']}", TERM="dumb", INPUTRC="/dev/null")
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen(["bash", "--noprofile", "--rcfile", str(rc), "-i"], stdin=slave, stdout=slave,
                                     stderr=slave, env=env, cwd=str(cwd), start_new_session=True)
        os.close(slave)

    def read_until(self, needle, seconds=20):
        seen = b""
        deadline = time.monotonic() + seconds
        while needle not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.5)
            if ready:
                seen += os.read(self.master, 4096)
        return seen

    def type(self, data):
        os.write(self.master, data)

    def __enter__(self):
        self.read_until(b"$ ")
        return self

    def __exit__(self, *exc):
        os.write(self.master, b"\x03exit\n")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        os.close(self.master)
