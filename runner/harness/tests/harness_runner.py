"""Runs the embedded harness scripts the way the engine does: the .py files
joined as scripts.cmake lists them, passed with -c to an interpreter whose
environment is cleared to the sandbox's three variables, the payload on
standard input and the result read from descriptor 3."""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path
from types import SimpleNamespace

HARNESS_DIR = Path(__file__).resolve().parent.parent
SANDBOX_ENV = {
    "PATH": "/usr/bin:/usr/local/bin:/opt/homebrew/bin",
    "HOME": "/tmp",
    "PYTHONDONTWRITEBYTECODE": "1",
}


def embedded_scripts():
    listing = (HARNESS_DIR / "scripts.cmake").read_text()
    scripts = {}
    for name, files in re.findall(r"^\s*quorvel_embed_script\(\s*(\w+)\s+([^)]*)\)", listing, re.M):
        scripts[name] = "".join((HARNESS_DIR / f).read_text() for f in files.split())
    return scripts


SCRIPTS = embedded_scripts()


def payload_text(payload):
    # The engine writes compact JSON with keys in byte order.
    return json.dumps(payload, separators=(",", ":"), sort_keys=True)


# The students' interpreter versions the harness supports.
OLDEST, NEWEST = (3, 9), (3, 13)


def supported_interpreters():
    """{(3, minor): path}: this interpreter and one of each other supported
    version the machine has, found by absolute path (pyenv's shims cost a
    third of a second per start and may fail in the sandbox's environment)."""
    found = {sys.version_info[:2]: sys.executable}
    pyenv = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    for pattern in (pyenv + "/versions/*/bin/python3.*", "/usr/local/bin/python3.*", "/usr/bin/python3.*"):
        for path in sorted(glob.glob(pattern)):
            name = re.fullmatch(r"python3\.(\d+)", os.path.basename(path))
            version = name and (3, int(name.group(1)))
            if version and OLDEST <= version <= NEWEST and os.access(path, os.X_OK):
                found.setdefault(version, path)
    return dict(sorted(found.items()))


INTERPRETERS = supported_interpreters()


def _as_descriptor_3(fd):
    """In the child: `fd` as descriptor 3, left open across exec (a dup2 onto
    itself would keep its close-on-exec flag)."""
    os.dup2(fd, 3)
    os.set_inheritable(3, True)


def run_script(name, payload, timeout=30, prelude="", python=sys.executable):
    """Script `name` run to its end under `python`, with `prelude` run before
    it: its standard output and standard error, and `result`, what it wrote to
    its result channel."""
    # A file keeps the result channel from filling up while nobody reads it.
    with tempfile.TemporaryFile() as channel:
        proc = subprocess.run(
            [python, "-c", prelude + SCRIPTS[name]],
            input=payload_text(payload).encode(), env=SANDBOX_ENV, capture_output=True,
            timeout=timeout, close_fds=False,
            preexec_fn=lambda: _as_descriptor_3(channel.fileno()))
        channel.seek(0)
        result = channel.read().decode()
    return SimpleNamespace(stdout=proc.stdout.decode(), stderr=proc.stderr.decode(),
                           returncode=proc.returncode, result=result)


def run_bare(code, python=sys.executable):
    """Standard output of `code` run by `python` as run_script runs a script."""
    return subprocess.run([python, "-c", code], env=SANDBOX_ENV, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=True).stdout


def result_line(proc):
    """The harness's answer: exactly one line on the result channel, one JSON value."""
    assert proc.result.endswith("\n") and proc.result.count("\n") == 1, (proc.result, proc.stderr)
    return json.loads(proc.result)


def write(path, source):
    path.write_text(textwrap.dedent(source))
    return str(path)
