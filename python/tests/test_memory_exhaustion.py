"""A generated argument too large for the memory the grading process may use
ends each affected student's grading with the usual warning (or the run with
MemoryError), never the process with an abort or a kill."""

import json
import signal
import subprocess
import sys

import pytest

from course import make_course

GIB = 1 << 30

SPEC = """
[meta]
name = "generated"
file = "sizer.py"
language = "python"
function = "size"

[[cases]]
name = "generated"
[cases.parametrize]
count = 1
args = {{ a = "{expression}" }}
"""

# The address-space limit is set in the child before the module loads; `room`
# is added to what the interpreter already maps, or None for an absolute cap.
RUN = """
import json, resource, sys
room, cap = json.loads(sys.argv[3])
if room is not None:
    with open("/proc/self/status") as status:
        mapped = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
    cap = mapped + room
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
import _quorvel
try:
    reports = _quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python=sys.executable)
except MemoryError:
    print("MemoryError")
else:
    print(json.dumps(reports))
"""


def run_capped(root, limit, specs, files):
    subs, tests = make_course(root, specs, files)
    child = subprocess.run(
        [sys.executable, "-c", RUN, subs, tests, json.dumps(limit)], capture_output=True, text=True, timeout=120
    )
    return child


def assert_no_abort(child):
    assert child.returncode not in (-signal.SIGABRT, 128 + signal.SIGABRT, -signal.SIGKILL), child.stderr[-2000:]
    assert child.returncode == 0, child.stderr[-2000:]
    assert "terminate called" not in child.stderr


@pytest.mark.parametrize(
    "expression, limit",
    [
        # Far beyond a 4 GiB address space: the list cannot even be reserved.
        ("list(int(0, 9), 500000000, 500000000)", (None, 4 * GIB)),
        # 160 MB fits once, but not the copies that grading makes of it: the
        # values already built must be released without allocating as much again,
        # and a copy cut short must not be destroyed by the library either.
        ("list(int(0, 9), 10000000, 10000000)", (300 << 20, None)),
        ("list(list(int(0, 9), 100000, 100000), 100, 100)", (300 << 20, None)),
    ],
    ids=["beyond the cap", "fits once", "nested fits once"],
)
def test_generated_list_beyond_memory_ends_in_a_warning(tmp_path, expression, limit):
    specs = {"generated.toml": SPEC.format(expression=expression)}
    child = run_capped(tmp_path, limit, specs, {"good_sizer.py": "def size(a):\n    return len(a)\n"})
    assert_no_abort(child)
    # The only student's grading needs the list, so it ends abnormally and is
    # reported as such; a run that gave up as a whole says MemoryError.
    if child.stdout.strip() != "MemoryError":
        assert json.loads(child.stdout) == {}
        assert "[WARN] Grading of student good ended abnormally: std::bad_alloc" in child.stderr


RETURNED_LIST_SPEC = """
[meta]
name = "zeros"
file = "zeros.py"
language = "python"
function = "zeros"

[[cases]]
name = "zeros"
args = []
check = "sorted"
{function}
"""


@pytest.mark.parametrize("function", ["", 'function = "zeros"'], ids=["per case", "chain"])
@pytest.mark.parametrize("room_mib", [100, 150, 200, 250])
def test_returned_list_read_under_little_memory_never_aborts(tmp_path, room_mib, function):
    # 6.6 MB of JSON: reading it, judging it, and releasing it each need memory
    # that may not be there, at a different point for each cap.
    child = run_capped(tmp_path, (room_mib << 20, None), {"zeros.toml": RETURNED_LIST_SPEC.format(function=function)},
                       {"a_zeros.py": "def zeros():\n    return [0] * 3_300_000\n"})
    assert_no_abort(child)
    if child.stdout.strip() == "MemoryError":
        return
    reports = json.loads(child.stdout)
    if reports:
        assert [c["status"] for c in reports["a"]["test_results"][0]["cases"]] == ["passed"]
    else:
        assert "[WARN] Grading of student a ended abnormally: std::bad_alloc" in child.stderr


SHAPES_SPEC = """
[meta]
name = "shapes"
file = "shape.py"
language = "python"
function = "shape"

[[cases]]
name = "shape"
args = []
expect = 0
"""

# Three shapes of a large returned value: long integers, many small objects,
# one long array of small integers.
SHAPES = {
    "big_shape.py": "import sys\nsys.set_int_max_str_digits(0)\n"
                    "def shape():\n    return [10 ** 299 + i for i in range(25_000)]\n",
    "dicts_shape.py": "def shape():\n    return [{'a': i} for i in range(400_000)]\n",
    "zeros_shape.py": "def shape():\n    return [0] * 3_300_000\n",
}


@pytest.mark.parametrize("room_mib", [40, 60, 80, 100])
def test_students_past_memory_on_every_thread_never_end_the_process(tmp_path, room_mib):
    # Each student's worker runs out at its own point, the first throw on a
    # thread among them; the grading process and the other students go on.
    child = run_capped(tmp_path, (room_mib << 20, None), {"shapes.toml": SHAPES_SPEC}, SHAPES)
    assert_no_abort(child)
    if child.stdout.strip() == "MemoryError":
        return
    reports = json.loads(child.stdout)
    for student in ("big", "dicts", "zeros"):
        if student in reports:
            assert [c["status"] for c in reports[student]["test_results"][0]["cases"]] == ["failed"]
        else:
            assert f"[WARN] Grading of student {student} ended abnormally: std::bad_alloc" in child.stderr
