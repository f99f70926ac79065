"""Runs the embedded harness scripts the way the engine does: the .py files
joined as scripts.cmake lists them, passed with -c to an interpreter whose
environment is cleared to the sandbox's three variables, the payload on
standard input and the result read from descriptor 3."""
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


def run_script(name, payload, timeout=30, prelude=""):
    """Script `name` run to its end, with `prelude` run before it: its
    standard output and standard error, and `result`, what it wrote to its
    result channel."""
    # A file keeps the result channel from filling up while nobody reads it.
    with tempfile.TemporaryFile() as channel:
        proc = subprocess.run(
            [sys.executable, "-c", prelude + SCRIPTS[name]],
            input=payload_text(payload).encode(), env=SANDBOX_ENV, capture_output=True,
            timeout=timeout, close_fds=False,
            preexec_fn=lambda: os.dup2(channel.fileno(), 3))
        channel.seek(0)
        result = channel.read().decode()
    return SimpleNamespace(stdout=proc.stdout.decode(), stderr=proc.stderr.decode(),
                           returncode=proc.returncode, result=result)


def result_line(proc):
    """The harness's answer: exactly one line on the result channel, one JSON value."""
    assert proc.result.endswith("\n") and proc.result.count("\n") == 1, (proc.result, proc.stderr)
    return json.loads(proc.result)


def write(path, source):
    path.write_text(textwrap.dedent(source))
    return str(path)
