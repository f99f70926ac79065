"""Ctrl-C during a grading run stops it at once and leaves nothing behind."""

import collections
import json
import os
import signal
import sys
import textwrap
import time

import pytest

from course import make_course, started_grader

# Runs in a fresh interpreter that sends itself SIGINT two seconds into the
# call, the way a terminal would. It adopts every orphan of its descendants
# (a child subreaper), so a process the run leaves behind is still seen here.
INTERRUPTED_RUN = textwrap.dedent(
    """
    import ctypes, json, os, signal, subprocess, sys, time
    import _quorvel
    from course import processes

    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def living_descendants():
        table = processes()
        found, frontier = set(), {os.getpid()}
        while frontier:
            frontier = {pid for pid, (_, parent, _) in table.items() if parent in frontier} - found
            found |= frontier
        return sorted(pid for pid in found if table[pid][0] != "Z")

    def count(path):
        return len(os.listdir(path))

    function, subs, tests = sys.argv[1:4]
    python = sys.argv[4] if len(sys.argv) > 4 else sys.executable
    if sys.argv[5:] == ["ignored"]:  # a host whose children the kernel reaps
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    fds, threads = count("/proc/self/fd"), count("/proc/self/task")
    sender = subprocess.Popen(["/bin/sh", "-c", f"sleep 2; kill -INT {os.getpid()}"])
    start = time.monotonic()
    try:
        getattr(_quorvel, function)([subs], tests, timeout=600, python=python)
        raised = None
    except BaseException as error:
        raised = type(error).__name__
    elapsed = time.monotonic() - start
    sender.wait()
    # Killed processes may take a moment to finish dying.
    deadline = time.monotonic() + 2
    while living_descendants() and time.monotonic() < deadline:
        time.sleep(0.05)
    print(json.dumps({"raised": raised, "elapsed": elapsed, "left": living_descendants(),
                      "fds": [fds, count("/proc/self/fd")], "threads": [threads, count("/proc/self/task")]}))
    """
)

IO_SPEC = """
[meta]
name = "slow"
file = "slow.py"
language = "python"
{setup}
[[cases]]
name = "first"
stdin = "first\\n"
expected_stdout = ""

[[cases]]
name = "second"
stdin = "second\\n"
expected_stdout = ""
"""

# Logs which case started, then sleeps for minutes beside a child of its own.
SLOW_STUDENT = """
import os, sys, time
with open({log!r}, "a") as log:
    log.write(sys.stdin.readline())
if os.fork() == 0:
    time.sleep(300)
    os._exit(0)
time.sleep(300)
"""

# Teacher code outside the sandbox: logs its start, then waits minutes for a
# process of its own.
SLOW_SETUP = """
import subprocess
with open({log!r}, "a") as log:
    log.write("setup\\n")
subprocess.run(["sh", "-c", "sleep 300; true"])
"""

# Teacher code that logs its start, leaves a helper for the cases running for
# minutes and ends.
HELPER_SETUP = """
import subprocess
with open({log!r}, "a") as log:
    log.write("setup\\n")
subprocess.Popen(["sh", "-c", "sleep 300; true"])
"""


def interrupted_run(tmp_path, *args, on_terminal=False):
    """What INTERRUPTED_RUN saw of `args` (function, submissions, tests and
    optionally the interpreter), run with "python3" on the search path being
    this interpreter; on a terminal of its own when asked."""
    with started_grader(tmp_path, INTERRUPTED_RUN, *args, on_terminal=on_terminal) as child:
        out, err = child.communicate(timeout=30)
    assert child.returncode == 0, err
    return json.loads(out)


def assert_stopped_cleanly(outcome):
    """KeyboardInterrupt well within three seconds of the signal, sent two
    seconds into the call, and nothing of the run left."""
    assert outcome["raised"] == "KeyboardInterrupt"
    assert 2 <= outcome["elapsed"] < 4.5
    assert outcome["left"] == []
    assert outcome["fds"][1] == outcome["fds"][0]
    assert outcome["threads"][1] == outcome["threads"][0]


@pytest.mark.parametrize(
    "function, setup_script, started, on_terminal, sigchld",
    [("run", None, {"first"}, False, "default"), ("grade", SLOW_SETUP, {"setup"}, False, "default"),
     ("grade", SLOW_SETUP, {"setup"}, True, "default"), ("grade", HELPER_SETUP, {"setup", "first"}, False, "default"),
     ("grade", HELPER_SETUP, {"setup", "first"}, False, "ignored")],
    ids=["run, student programs", "grade, setup scripts", "grade, setup scripts reading the terminal",
         "grade, helpers of finished setup scripts", "grade, helpers of finished setup scripts, SIGCHLD ignored"],
)
def test_sigint_stops_the_run_and_leaves_nothing(tmp_path, function, setup_script, started, on_terminal, sigchld):
    log = str(tmp_path / "started.log")
    setup = ""
    if setup_script:
        script = tmp_path / "setup.py"
        script.write_text(setup_script.format(log=log))
        setup = f'[[setup]]\nid = "slow"\nfile = "{script}"\n'
    files = {f"s{i}_slow.py": SLOW_STUDENT.format(log=log) for i in range(8)}
    subs, tests = make_course(tmp_path, {"slow.toml": IO_SPEC.format(setup=setup)}, files)
    # The setup script runs as "python3" from the search path: this interpreter.
    assert_stopped_cleanly(interrupted_run(tmp_path, function, subs, tests, sys.executable, sigchld,
                                           on_terminal=on_terminal))
    # Nothing started after the interrupt: neither a second case nor a case
    # after a setup step, nor a student beyond those already running.
    lines = collections.Counter(open(log).read().split())
    workers = min(8, len(os.sched_getaffinity(0)))
    assert set(lines) == started
    assert max(lines.values()) <= workers


# Prints, as JSON, what the call raised and when (CLOCK_MONOTONIC, which every
# process of the machine shares).
UNPACKING_RUN = textwrap.dedent(
    """
    import json, sys, time
    import _quorvel

    function, subs, tests = sys.argv[1:]
    try:
        if function == "discover":
            _quorvel.discover([subs])
        else:
            getattr(_quorvel, function)([subs], tests, timeout=600, python=sys.executable)
        raised = None
    except BaseException as error:
        raised = type(error).__name__
    print(json.dumps({"raised": raised, "at": time.monotonic()}))
    """
)


# Grades in a fresh interpreter, as from a shell; the test signals its whole
# process group once the setup scripts are running.
GRADER = textwrap.dedent(
    """
    import sys
    import _quorvel

    subs, tests = sys.argv[1:]
    try:
        _quorvel.grade([subs], tests, timeout=600, python=sys.executable)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted")
    """
)


def unpacked(subs):
    """{name: number of files} of every folder in the extraction folder."""
    extracted = os.path.join(os.fsencode(subs), b".quorvel_extracted")
    if not os.path.isdir(extracted):
        return {}
    return {name: len(os.listdir(os.path.join(extracted, name))) for name in os.listdir(extracted)}


@pytest.mark.parametrize("function", ["discover", "run"])
def test_sigint_stops_the_unpacking_between_entries(tmp_path, function):
    import zipfile

    from course import ADDER_CASES, ADDER_SPEC

    subs, tests = make_course(tmp_path, {"adder.toml": ADDER_SPEC + ADDER_CASES}, {})
    # Three 40 MB archives.
    entries = 8
    content = os.urandom(5_000_000)
    for student in ("s1", "s2", "s3"):
        with zipfile.ZipFile(os.path.join(subs, f"{student}.zip"), "w") as archive:
            for i in range(entries):
                archive.writestr(f"f{i}.py", content)
    with started_grader(tmp_path, UNPACKING_RUN, function, subs, tests) as child:
        # Signalled as soon as the first archive is being unpacked (its temporary
        # folder's name is not UTF-8), the way a terminal would.
        while child.poll() is None and not any(b"\xff" in name for name in unpacked(subs)):
            time.sleep(0.001)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    assert child.returncode == 0, err
    outcome = json.loads(out)

    assert outcome["raised"] == "KeyboardInterrupt"
    assert outcome["at"] - sent < 3, outcome["at"] - sent
    # No folder is left half filled, and the unpacking stopped before its end.
    folders = unpacked(subs)
    assert set(folders.values()) <= {0, entries}, folders
    assert sum(1 for count in folders.values() if count == entries) < 3, folders


@pytest.mark.parametrize("on_terminal", [True, False], ids=["setup scripts on the terminal", "setup scripts apart"])
def test_sigint_to_the_whole_group_reports_no_failure_of_a_setup_script(tmp_path, on_terminal):
    """Ctrl-C in a terminal signals the grader and, in its process group, the
    setup scripts: whichever ends first, nothing of the stopped run is reported."""
    log = tmp_path / "started.log"
    script = tmp_path / "setup.py"
    script.write_text(SLOW_SETUP.format(log=str(log)))
    setup = f'[[setup]]\nid = "slow"\nfile = "{script}"\n'
    files = {f"s{i}_slow.py": "" for i in range(4)}
    subs, tests = make_course(tmp_path, {"slow.toml": IO_SPEC.format(setup=setup)}, files)
    workers = min(len(files), len(os.sched_getaffinity(0)))

    for attempt in range(6):
        log.write_text("")
        with started_grader(tmp_path, GRADER, subs, tests, on_terminal=on_terminal) as child:
            deadline = time.monotonic() + 20
            while log.read_text().count("setup") < workers and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.1 * (attempt % 3))
            os.killpg(child.pid, signal.SIGINT)
            out, err = child.communicate(timeout=30)
        assert (out, child.returncode) == ("interrupted\n", 0), err
        assert "Setup script" not in err, f"attempt {attempt}: {err}"


FUNCTION_SPEC = """
[meta]
name = "adder"
file = "adder.py"
language = "python"
function = "add"

[[cases]]
name = "sum"
args = [1, 2]
expect = 3
{case}
"""

# Lua that never ends, in each place a run evaluates it; every student's
# task is inside it when the signal comes.
NEVER_ENDING_LUA = {
    "check": 'check = { script = "while true do end return true" }',
    "check catching errors": """check = { script = "while true do pcall(function() while true do end end) end" }""",
    "oracle": """
[[cases]]
name = "generated"
[cases.parametrize]
count = 2
args = { a = "int(0, 9)" }
oracle = { script = "while true do end" }
""",
}


@pytest.mark.parametrize("function", ["run", "grade"])
@pytest.mark.parametrize("case", NEVER_ENDING_LUA.values(), ids=NEVER_ENDING_LUA.keys())
def test_sigint_stops_lua_that_never_ends(tmp_path, function, case):
    files = {f"s{i}_adder.py": "def add(a, b=0):\n    return a + b\n" for i in range(4)}
    subs, tests = make_course(tmp_path, {"adder.toml": FUNCTION_SPEC.format(case=case)}, files)
    assert_stopped_cleanly(interrupted_run(tmp_path, function, subs, tests))


# An interpreter that stalls on the one-off compile of the harnesses (the
# only program it is given that begins with that import) and runs anything
# else as this interpreter would; it leaves a child of its own behind it.
STALLING_INTERPRETER = """#!/bin/sh
case "$2" in
  "import marshal"*) /bin/sleep 300 & exec /bin/sleep 300 ;;
esac
exec {python} "$@"
"""


def test_sigint_stops_a_stalled_harness_compile(tmp_path):
    interpreter = tmp_path / "stalling-python"
    interpreter.write_text(STALLING_INTERPRETER.format(python=sys.executable))
    interpreter.chmod(0o755)
    files = {"s1_adder.py": "def add(a, b):\n    return a + b\n"}
    subs, tests = make_course(tmp_path, {"adder.toml": FUNCTION_SPEC.format(case="")}, files)
    assert_stopped_cleanly(interrupted_run(tmp_path, "run", subs, tests, str(interpreter)))
