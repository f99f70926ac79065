"""A small course on disk for the grading tests: specifications and submissions."""

import contextlib
import copy
import fcntl
import json
import os
import signal
import subprocess
import sys
import termios

# A function specification most grading tests start from.
ADDER_SPEC = """
[meta]
name = "adder"
file = "adder.py"
language = "python"
function = "add"
"""

# Two adder cases, for tests that need the adder to run more than once.
ADDER_CASES = """
[[cases]]
name = "small"
args = [1, 2]
expect = 3

[[cases]]
name = "large"
args = [40, 2]
expect = 42
"""


def make_course(root, specs, files):
    """A tests directory holding `specs` and a submissions directory holding
    `files` (name to text) under `root`; returns both paths as str."""
    tests = root / "tests"
    tests.mkdir()
    for name, text in specs.items():
        (tests / name).write_text(text)
    subs = root / "subs"
    subs.mkdir()
    for name, text in files.items():
        (subs / name).write_text(text)
    return str(subs), str(tests)


# Grades the good students alone, then the whole course, in a fresh
# interpreter, so that its peak memory is the run's own.
FRESH_RUN = """
import json, resource, sys, time
import _quorvel
alone_subs, subs, tests = sys.argv[1:]
alone = _quorvel.run([alone_subs], tests, timeout=10, python=sys.executable)
start = time.monotonic()
reports = _quorvel.run([subs], tests, timeout=10, python=sys.executable)
print(json.dumps({"seconds": time.monotonic() - start, "alone": alone,
                  "peak_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, "reports": reports}))
"""


def graded_apart(alone_subs, subs, tests):
    """{"alone": reports of `alone_subs`, "reports": reports of `subs`,
    "seconds": how long `subs` took, "peak_kib": the interpreter's peak}."""
    finished = subprocess.run([sys.executable, "-c", FRESH_RUN, alone_subs, subs, tests],
                              capture_output=True, text=True, timeout=120)
    assert finished.returncode == 0, finished.stderr
    return json.loads(finished.stdout)


def without_times(report):
    """A copy of a report with every case's elapsed time blanked, for comparing
    reports of different runs."""
    report = copy.deepcopy(report)
    for result in report["test_results"]:
        for case in result["cases"]:
            case["elapsed_ms"] = None
    return report


def processes():
    """{pid: (state, parent pid, session id)} of every process now running."""
    table = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        table[int(pid)] = (fields[0], int(fields[1]), int(fields[3]))
    return table


def _controlling_terminal():
    """A new pseudo-terminal: (the end a child takes as its standard input and
    controlling terminal, the end that writes to it), both descriptors."""
    terminal, child_end = os.openpty()
    return child_end, terminal


def _taking_terminal(fd):
    """preexec_fn of a child started in a new session: the terminal open on
    descriptor `fd` becomes the session's controlling terminal, the child's
    group the foreground one."""
    return lambda: fcntl.ioctl(fd, termios.TIOCSCTTY, 0)


def kill_session(session):
    """Kills whatever a failed run left in the session, student groups included."""
    for pid, (_, _, in_session) in processes().items():
        if in_session == session:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


@contextlib.contextmanager
def started_grader(tmp_path, program, *args, on_terminal=False, typed=b"", input_from_terminal=True,
                   piped_input=False):
    """A fresh interpreter running `program` on `args` in a session of its own,
    as from a shell (on a new terminal when asked), with "python3" on its search
    path being this interpreter and the course helpers importable; whatever it
    leaves in its session is killed afterwards. `typed` waits on the terminal.
    On a terminal, standard input is that terminal unless `input_from_terminal`
    is false: then it is /dev/null, and the terminal only the session's.
    `piped_input` makes standard input a pipe, for communicate() to write."""
    bin_dir = tmp_path / "bin"
    if not bin_dir.exists():
        bin_dir.mkdir()
        (bin_dir / "python3").symlink_to(sys.executable)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}",
               PYTHONPATH=os.pathsep.join([os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")]))
    child_end, terminal = _controlling_terminal() if on_terminal else (None, None)
    if typed:
        os.write(terminal, typed)
    stdin = child_end if input_from_terminal and on_terminal else subprocess.PIPE if piped_input else subprocess.DEVNULL
    # The terminal is taken before the child's other descriptors are closed.
    child = subprocess.Popen([sys.executable, "-c", program, *args], env=env, cwd=tmp_path, stdin=stdin,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
                             preexec_fn=None if child_end is None else _taking_terminal(child_end))
    try:
        yield child
    finally:
        kill_session(child.pid)
        child.wait()
        if terminal is not None:
            os.close(child_end)
            os.close(terminal)
