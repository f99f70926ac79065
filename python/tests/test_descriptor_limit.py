"""A grader under a low descriptor limit: fewer students run at once, so every
case of every kind still starts; a limit that cannot hold one student at a
time is refused before any student's code or teacher script runs."""

import json
import textwrap

import pytest

from course import make_course, started_grader

# Every kind of case a course has: input/output with standard input and a lint
# command; function cases with a setup script, a Python checker, a Lua check,
# a built-in check, an expected error and reference and Lua oracles; a chain
# with a teacher module. Each teacher script and the student's program leave
# a file named after themselves in the grader's directory, to show they ran.
SPECS = {
    "01_shout.toml": """
        [meta]
        name = "shout"
        file = "shout.py"
        language = "python"

        [[cases]]
        name = "two lines"
        stdin = "a b\\nc\\n"
        expected_stdout = "A B!\\nC!\\n"

        [[cases]]
        name = "empty"
        expected_stdout = ""

        [lint]
        command = "python3 teacher/lint.py {file}"
        max_warnings = 4
        """,
    "02_stats.toml": """
        [meta]
        name = "stats"
        file = "stats.py"
        language = "python"
        function = "mean"

        [[setup]]
        id = "data"
        file = "teacher/data.py"

        [[cases]]
        name = "setup data"
        args = ["$data"]
        expect = 20.0

        [[cases]]
        name = "approx"
        args = [[0.1, 0.2, 0.3]]
        expect = 0.2
        check = { builtin = "approx", tolerance = 1e-9 }

        [[cases]]
        name = "lua"
        args = [[3, 9, 4, 10]]
        expect = 6.5
        check = { script = "math.abs(result - expected) <= 0.001" }

        [[cases]]
        name = "pychecker"
        args = [[1, 2]]
        expect = 1.5
        check = { python = "teacher/check.py" }

        [[cases]]
        name = "empty raises"
        args = [[]]
        expect_error = "ValueError"

        [[cases]]
        name = "by reference"
        [cases.parametrize]
        count = 3
        seed = 7
        [cases.parametrize.args]
        xs = "list(int(1, 9), 1, 5)"
        [cases.parametrize.oracle]
        reference = "teacher/stats.py"
        """,
    "03_power.toml": """
        [meta]
        name = "power"
        file = "power.py"
        language = "python"
        function = "power"

        [[cases]]
        name = "by reference"
        [cases.parametrize]
        count = 3
        seed = 3
        [cases.parametrize.args]
        a = "int(2, 9)"
        b = "int(0, 30)"
        [cases.parametrize.oracle]
        reference = "teacher/power.py"

        [[cases]]
        name = "by lua"
        [cases.parametrize]
        count = 2
        seed = 4
        [cases.parametrize.args]
        a = "int(2, 9)"
        b = "int(0, 10)"
        [cases.parametrize.oracle]
        script = "a ^ b // 1 | 0"
        """,
    "04_geom.toml": """
        [meta]
        name = "geom"
        file = "geom.py"
        language = "python"
        function = "area"
        imports = ["checks.py"]

        [[cases]]
        name = "area"
        args = [1]
        expect = 3.14

        [[cases]]
        name = "perimeter"
        function = "perimeter"
        args = [1]
        expect = 6

        [[cases]]
        name = "set"
        function = "sort_asc"
        args = [[3, 1, 2]]
        expect = [1, 2, 3]
        check = "set_eq"
        """,
}

TEACHER = {
    "lint.py": """
        import json, sys
        open("lint-ran", "w").close()
        print(json.dumps([]))
        """,
    "data.py": """
        import json
        open("setup-ran", "w").close()
        print(json.dumps([10, 20, 30]))
        """,
    "check.py": """
        import json, sys
        open("checker-ran", "w").close()
        d = json.load(sys.stdin)
        print(json.dumps({"pass": abs(d["result"] - d["expected"]) < 1e-9, "message": "ok"}))
        """,
    "stats.py": """
        def mean(xs):
            return sum(xs) / len(xs)
        """,
    "power.py": """
        def power(a, b):
            return a ** b
        """,
}

CHECKS = """
@checker
def check_area(result, expected):
    return abs(result - expected) <= 0.01, f"area {result}"


@checker("perimeter")
def within_a_unit(result, expected):
    return abs(result - expected) <= 1, "more than a unit off"
"""

STUDENT = {
    "shout.py": """
        import sys
        open("student-ran", "w").close()
        for line in sys.stdin:
            print(line.rstrip("\\n").upper() + "!")
        """,
    "stats.py": """
        def mean(xs):
            if not xs:
                raise ValueError("empty")
            return sum(xs) / len(xs)
        """,
    "power.py": """
        def power(a, b):
            return a ** b
        """,
    "geom.py": """
        import math
        def area(r):
            return math.pi * r * r
        def perimeter(r):
            return 2 * math.pi * r
        def sort_asc(xs):
            return sorted(xs)
        """,
}

# Leaves `sys.argv[3]` descriptors free under its soft limit (or, given as
# "per-processor", four for each processor it may run on and at least 20),
# grades the course and prints what came of every case and every lint run, or
# the RuntimeError and the limit.
GRADER = textwrap.dedent(
    """
    import collections, json, os, resource, sys
    import _quorvel

    subs, tests, free = sys.argv[1:]
    free = max(4 * len(os.sched_getaffinity(0)), 20) if free == "per-processor" else int(free)
    limit = len(os.listdir("/proc/self/fd")) - 1 + free
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    try:
        reports = _quorvel.run([subs], tests, timeout=30, python=sys.executable)
    except RuntimeError as error:
        print(json.dumps({"error": str(error), "limit": limit}))
        sys.exit()
    outcomes = collections.Counter(
        case["status"] if case["status"] == "passed" else case["failure"]["message"]
        for report in reports.values() for result in report["test_results"] for case in result["cases"])
    lint = collections.Counter(report["lint_score"] for report in reports.values())
    print(json.dumps({"students": len(reports), "cases": outcomes, "lint": lint}))
    """
)

CASES_PER_STUDENT = 2 + 8 + 5 + 3


def grade_course(tmp_path, students, free):
    """What GRADER printed for `students` students of the course, with `free`
    descriptors left under its limit; and the names of the scripts that ran."""
    tests_dir = tmp_path / "tests"
    specs = {name: textwrap.dedent(text) for name, text in SPECS.items()}
    files = {f"s{i:02}_{name}": textwrap.dedent(text) for i in range(students) for name, text in STUDENT.items()}
    subs, tests = make_course(tmp_path, specs, files)
    (tests_dir / "checks.py").write_text(CHECKS)
    teacher = tmp_path / "teacher"
    teacher.mkdir()
    for name, text in TEACHER.items():
        (teacher / name).write_text(textwrap.dedent(text))
    with started_grader(tmp_path, GRADER, subs, tests, str(free)) as child:
        out, err = child.communicate(timeout=600)
    assert child.returncode == 0, err
    ran = {path.name for path in tmp_path.glob("*-ran")}
    return json.loads(out), ran


def test_a_course_of_every_kind_of_case_passes_with_fewer_descriptors_than_a_worker_per_processor(tmp_path):
    # Four free descriptors per processor cannot hold a worker on each (a
    # child of a function case holds nine while it starts), but they hold a
    # few workers, whatever the number of processors.
    outcome, ran = grade_course(tmp_path, students=16, free="per-processor")
    assert outcome == {"students": 16, "cases": {"passed": 16 * CASES_PER_STUDENT}, "lint": {"100.0": 16}}
    assert ran == {"lint-ran", "setup-ran", "checker-ran", "student-ran"}


@pytest.mark.parametrize("free, graded", [(16, False), (17, True)])
def test_a_limit_that_cannot_hold_one_student_at_a_time_is_refused_before_anything_runs(tmp_path, free, graded):
    outcome, ran = grade_course(tmp_path, students=2, free=free)
    if graded:
        assert outcome == {"students": 2, "cases": {"passed": 2 * CASES_PER_STUDENT}, "lint": {"100.0": 2}}
        assert ran == {"lint-ran", "setup-ran", "checker-ran", "student-ran"}
    else:
        assert outcome["error"] == (f"Too few free file descriptors to grade: the soft limit of {outcome['limit']} "
                                    "open files (ulimit -n) leaves 16 free, and one student at a time needs 17")
        assert ran == set()
