"""Runs the embedded harness scripts the way the engine does: the .py files
joined as scripts.cmake lists them, passed with -c to an interpreter whose
environment is cleared to the sandbox's three variables."""
import json
import re
import subprocess
import sys
import textwrap
from pathlib import Path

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
    """The finished process of script `name`, with `prelude` run before it."""
    return subprocess.run(
        [sys.executable, "-c", prelude + SCRIPTS[name], payload_text(payload)],
        env=SANDBOX_ENV, stdin=subprocess.DEVNULL, capture_output=True,
        text=True, timeout=timeout)


def result_line(proc):
    """The harness's answer: exactly one line on standard output, one JSON value."""
    assert proc.stdout.endswith("\n") and proc.stdout.count("\n") == 1, (proc.stdout, proc.stderr)
    return json.loads(proc.stdout)


def write(path, source):
    path.write_text(textwrap.dedent(source))
    return str(path)
