"""A grading process killed outright (a CI time-out, the out-of-memory killer)
leaves none of the processes it started running."""

import os
import time

import pytest

from course import make_course, processes, started_grader

GRADER = """
import sys
import _quorvel

subs, tests = sys.argv[1:]
_quorvel.grade([subs], tests, timeout=600, python=sys.executable)
"""

SPEC = """
[meta]
name = "adder"
file = "adder.py"
language = "python"
function = "add"
{setup}
[[cases]]
name = "sum"
args = [1, 2]
expect = 3
"""

# Holds a file of the folder open, which marks its process, then sleeps for
# minutes: using no processor time, no limit of its own ends it.
SLEEP = """
    marker = open({path!r}, "w")
    time.sleep(300)
"""
SLEEPING_SCRIPT = "import time\nif True:" + SLEEP
SLEEPING_STUDENT = "import time\ndef add(a, b):" + SLEEP


def marked(folder):
    """Running processes (not zombies) holding a file of `folder` open."""
    found = []
    for pid, (state, _, _) in processes().items():
        try:
            targets = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
        except OSError:
            continue
        if state != "Z" and any(target.startswith(f"{folder}/") for target in targets):
            found.append(pid)
    return found


@pytest.mark.parametrize("sleeper", ["student", "setup script"])
def test_grader_killed_by_sigkill_leaves_no_process_it_started(tmp_path, sleeper):
    folder = tmp_path / "started"
    folder.mkdir()
    setup = ""
    files = {f"s{i}_adder.py": SLEEPING_STUDENT.format(path=str(folder / f"s{i}")) for i in range(4)}
    if sleeper == "setup script":
        script = tmp_path / "setup.py"
        script.write_text(SLEEPING_SCRIPT.format(path=str(folder / "setup")))
        setup = f'[[setup]]\nid = "slow"\nfile = "{script}"\n'
        files = dict.fromkeys(files, "def add(a, b):\n    return a + b\n")
    subs, tests = make_course(tmp_path, {"adder.toml": SPEC.format(setup=setup)}, files)
    workers = min(len(files), len(os.sched_getaffinity(0)))

    with started_grader(tmp_path, GRADER, subs, tests) as child:
        deadline = time.monotonic() + 30
        while len(marked(folder)) < workers and time.monotonic() < deadline:
            time.sleep(0.05)
        assert len(marked(folder)) == workers
        child.kill()
        child.wait()
        time.sleep(2)
        assert marked(folder) == []
