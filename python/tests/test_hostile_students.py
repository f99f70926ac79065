"""Students whose code misbehaves must not disturb anyone else's result."""

import os
import sys
import textwrap

import pytest

import _quorvel
from course import ADDER_CASES, ADDER_SPEC
from course import make_course, processes, without_times

SPEC = ADDER_SPEC + ADDER_CASES

IO_SPEC = """
[meta]
name = "echo"
file = "echo.py"
language = "python"

[[cases]]
name = "echo"
stdin = "hello\\n"
expected_stdout = "hello\\n"
"""

GOOD_ADDER = "def add(a, b):\n    return a + b\n"
GOOD_ECHO = "print(input())\n"

# Each hostile student misbehaves in the adder; the echo is correct.
HOSTILE = {
    "looper": "def add(a, b):\n    while True:\n        pass\n",
    "hog": "def add(a, b):\n    block = bytearray(2 * 1024 ** 3)\n    return a + b\n",
    # The import guard is no sandbox: modules already loaded are reachable.
    "forker": textwrap.dedent(
        """
        import sys
        def add(a, b):
            posix = sys.modules['posix']
            for _ in range(200):
                if posix.fork() == 0:
                    import time
                    time.sleep(60)
                    posix._exit(0)
            return a + b
        """
    ),
    "shouter": "def add(a, b):\n    print('x' * 5_000_000)\n    return a + b\n",
    "flooder": "def add(a, b):\n    while True:\n        print('x' * 1000)\n",
    "complainer": "import sys\ndef add(a, b):\n    while True:\n        sys.stderr.write('e' * 1000)\n",
    "writer": textwrap.dedent(
        """
        import sys
        def add(a, b):
            path = 'SCRATCH_DIR/written.bin'
            try:
                with open(path, 'wb') as f:
                    f.write(b'x' * 50 * 1024 * 1024)
            finally:
                sys.modules['posix'].unlink(path)
            return a + b
        """
    ),
    "closer": "import sys\ndef add(a, b):\n    sys.stdout.close()\n    sys.stderr.close()\n    return a + b\n",
    "exiter": "import sys\ndef add(a, b):\n    sys.modules['posix']._exit(0)\n",
}


# What each hostile student's adder cases come to; the echo always passes.
EXPECTED = {
    "looper": {("timeout", "Timed out after 2s")},
    "hog": {("failed", "MemoryError")},
    "forker": {("passed", "")},
    # What a function prints is dropped, up to the output limit.
    "shouter": {("passed", "")},
    "flooder": {("error", "Output limit exceeded")},
    "complainer": {("error", "Output limit exceeded")},
    "writer": {("failed", "OSError")},
    # The harness reports on a channel of its own, apart from standard output.
    "closer": {("passed", "")},
    "exiter": {("error", "Failed to parse helper output")},
}


def hostile_course(root, students):
    """The course under `root`; a student's SCRATCH_DIR is a folder of this
    run's own, so that simultaneous runs never share a file."""
    scratch = root / "scratch"
    scratch.mkdir()
    files = {}
    for sid, adder in students.items():
        files[f"{sid}_adder.py"] = adder.replace("SCRATCH_DIR", str(scratch))
        files[f"{sid}_echo.py"] = GOOD_ECHO
    return make_course(root, {"adder.toml": SPEC, "echo.toml": IO_SPEC}, files)


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def threads():
    return len(os.listdir("/proc/self/task"))


def children():
    return [pid for pid, (_, parent, _) in processes().items() if parent == os.getpid()]


@pytest.fixture(scope="module")
def alone(tmp_path_factory):
    subs, tests = hostile_course(tmp_path_factory.mktemp("alone"), {"good": GOOD_ADDER})
    return without_times(_quorvel.run([subs], tests, timeout=2, python=sys.executable)["good"])


def test_hostile_students_disturb_nobody(tmp_path, alone):
    students = dict(HOSTILE, good=GOOD_ADDER)
    subs, tests = hostile_course(tmp_path, students)
    fds, thread_count = open_fds(), threads()

    reports = _quorvel.run([subs], tests, timeout=2, python=sys.executable)

    assert sorted(reports) == sorted(students)
    assert without_times(reports["good"]) == alone
    for sid in HOSTILE:
        adder, echo = reports[sid]["test_results"]
        outcome = {(c["status"], (c["failure"] or {}).get("message", "").split(":")[0]) for c in adder["cases"]}
        assert outcome == EXPECTED[sid], sid
        assert [c["status"] for c in echo["cases"]] == ["passed"], sid

    assert open_fds() == fds
    assert threads() == thread_count
    assert children() == []


def test_second_call_gives_the_same_results(tmp_path):
    subs, tests = hostile_course(tmp_path, {"good": GOOD_ADDER, "exiter": HOSTILE["exiter"]})
    first = _quorvel.run([subs], tests, timeout=2, python=sys.executable)
    second = _quorvel.run([subs], tests, timeout=2, python=sys.executable)
    assert {k: without_times(v) for k, v in first.items()} == {k: without_times(v) for k, v in second.items()}


# A student who writes the harness's answer itself, right but for what
# surrounds it: text that is not exactly one JSON value is read as no answer.
POSER = textwrap.dedent(
    """
    import sys
    def add(a, b):
        answer = f'{{"ok":true,"value":{a + b}}}'.encode()
        sys.modules['posix'].write(3, BEFORE + answer + AFTER)
        sys.modules['posix']._exit(0)
    """
)

# By student id: what comes before and after the answer.
POSED = {
    "nultail": (b"", b"\0 junk"),
    "nulend": (b"", b"\0"),
    "bom": (b"\xef\xbb\xbf", b""),
    "stray": (b"", b" " + b"7" * 400),  # a number past the doubles
}


def test_a_posed_answer_is_read_as_strictly_as_the_harness(tmp_path):
    students = {f"{sid}_adder.py": POSER.replace("BEFORE", repr(before)).replace("AFTER", repr(after))
                for sid, (before, after) in POSED.items()}
    students["good_adder.py"] = GOOD_ADDER
    subs, tests = make_course(tmp_path, {"adder.toml": SPEC}, students)
    reports = _quorvel.run([subs], tests, timeout=10, python=sys.executable)

    assert [c["status"] for c in reports["good"]["test_results"][0]["cases"]] == ["passed"] * 2
    for sid in POSED:
        cases = reports[sid]["test_results"][0]["cases"]
        assert [c["status"] for c in cases] == ["error"] * 2, (sid, cases)
        assert all(c["failure"]["message"].startswith("Failed to parse helper output: ") for c in cases), sid
    # The stray number is placed where it ends in the text as written.
    for case in reports["stray"]["test_results"][0]["cases"]:
        assert case["failure"]["message"].endswith(
            f"column {len(case['actual'])}: syntax error while parsing value - unexpected number literal; "
            "expected end of input"), case
