"""Wall time of grading a whole generated course against its process floor.

Builds a course of --students students and three specifications: an
input/output program (one process per case), a function graded case by case
(one harness process per case) and a chain whose cases name their own
functions (one harness process per student, after one process for its
function setup step). Students are correct, wrong or raising, in turn.

Then times `_quorvel.grade(...)` and the floor: the same number of bare
interpreter processes, each running the same student file without any
harness (io cases with the same standard input), in the same cleared
environment, as many at a time as the grading runs students.

    python bench/grade_bench.py [--students N] [--repeat N] [--timeout S]
"""

import argparse
import os
import resource
import statistics
import sys
import tempfile
import time
from pathlib import Path

import _quorvel

IO_CASES = 3
FUNC_CASES = 3
CHAIN_CASES = 3
CHAIN_SETUP_STEPS = 1  # run once more by the engine, in a process of its own

ECHO_SPEC = """
[meta]
name = "echo"
file = "echo.py"
language = "python"
""" + "".join(
    f"""
[[cases]]
name = "line {i}"
stdin = "word{i}\\n"
expected_stdout = "WORD{i}\\n"
"""
    for i in range(IO_CASES)
)

ADDER_SPEC = """
[meta]
name = "adder"
file = "adder.py"
language = "python"
function = "add"
""" + "".join(
    f"""
[[cases]]
name = "add {i}"
args = [{i}, {i * 10}]
expect = {i * 11}
"""
    for i in range(FUNC_CASES)
)

SHAPES_SPEC = """
[meta]
name = "shapes"
file = "shapes.py"
language = "python"

[vars]
side = 3

[[setup]]
id = "sq"
function = "square"
args = ["$side"]

[[cases]]
name = "square"
function = "square"
args = [4]
expect = 16

[[cases]]
name = "double setup"
function = "double"
args = ["$sq"]
expect = 18

[[cases]]
name = "approx half"
function = "half"
args = [1]
expect = 0.5
check = { builtin = "approx", tolerance = 1e-9 }
"""

STUDENTS = {
    "correct": {
        "echo.py": "print(input().upper())\n",
        "adder.py": "def add(a, b):\n    return a + b\n",
        "shapes.py": "def square(x):\n    return x * x\n\ndef double(x):\n    return 2 * x\n\n"
        "def half(x):\n    return x / 2\n",
    },
    "wrong": {
        "echo.py": "print(input())\n",
        "adder.py": "def add(a, b):\n    return a - b\n",
        "shapes.py": "def square(x):\n    return x + x\n\ndef double(x):\n    return 3 * x\n\n"
        "def half(x):\n    return x // 2\n",
    },
    "raising": {
        "echo.py": "raise SystemExit(input() and 2)\n",
        "adder.py": "def add(a, b):\n    raise ValueError(a)\n",
        "shapes.py": "def square(x):\n    return x * x\n\ndef double(x):\n    raise KeyError(x)\n\n"
        "def half(x):\n    return [][x]\n",
    },
}

# The environment every sandboxed child sees.
CHILD_ENV = {"PATH": "/usr/bin:/usr/local/bin:/opt/homebrew/bin", "HOME": "/tmp", "PYTHONDONTWRITEBYTECODE": "1"}


def build_course(root: Path, students: int) -> tuple[Path, Path, list[tuple[str, bytes]]]:
    """Writes the course; returns its directories and the floor's jobs:
    one (student file, standard input) per process the grading starts."""
    tests = root / "tests"
    subs = root / "subs"
    tests.mkdir()
    subs.mkdir()
    for name, text in (("echo.toml", ECHO_SPEC), ("adder.toml", ADDER_SPEC), ("shapes.toml", SHAPES_SPEC)):
        (tests / name).write_text(text)
    kinds = list(STUDENTS)
    jobs = []
    for i in range(students):
        student = f"s{i:05d}"
        for file_name, text in STUDENTS[kinds[i % len(kinds)]].items():
            (subs / f"{student}_{file_name}").write_text(text)
        path = str(subs / student)
        jobs += [(f"{path}_echo.py", f"word{c}\n".encode()) for c in range(IO_CASES)]
        jobs += [(f"{path}_adder.py", b"")] * FUNC_CASES
        jobs += [(f"{path}_shapes.py", b"")] * (CHAIN_SETUP_STEPS + 1)
    return subs, tests, jobs


def run_floor(jobs: list[tuple[str, bytes]], python: str, parallel: int) -> None:
    """Runs every job as `python file` with its input and captured output,
    `parallel` at a time."""
    running: dict[int, tuple[int, int]] = {}
    pending = iter(jobs)

    def start_one(path: str, stdin: bytes) -> None:
        in_r, in_w = os.pipe()
        out_r, out_w = os.pipe()
        err_r, err_w = os.pipe()
        actions = [(os.POSIX_SPAWN_DUP2, in_r, 0), (os.POSIX_SPAWN_DUP2, out_w, 1), (os.POSIX_SPAWN_DUP2, err_w, 2)]
        pid = os.posix_spawn(python, [python, path], CHILD_ENV, file_actions=actions)
        for fd in (in_r, out_w, err_w):
            os.close(fd)
        os.write(in_w, stdin)  # a few bytes: never fills the pipe
        os.close(in_w)
        running[pid] = (out_r, err_r)

    for _ in range(parallel):
        job = next(pending, None)
        if job is None:
            break
        start_one(*job)
    while running:
        pid, status = os.wait()
        for fd in running.pop(pid):
            while os.read(fd, 65536):
                pass
            os.close(fd)
        job = next(pending, None)
        if job is not None:
            start_one(*job)


def cpu_seconds(who: int) -> float:
    usage = resource.getrusage(who)
    return usage.ru_utime + usage.ru_stime


def measured(run) -> tuple[float, float, float, object]:
    """Wall time, CPU time of this process and of its reaped children, and
    the value of run()."""
    self_cpu, child_cpu = cpu_seconds(resource.RUSAGE_SELF), cpu_seconds(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    value = run()
    wall = time.perf_counter() - start
    return (wall, cpu_seconds(resource.RUSAGE_SELF) - self_cpu,
            cpu_seconds(resource.RUSAGE_CHILDREN) - child_cpu, value)


def check_grades(results: list, students: int) -> None:
    kinds = list(STUDENTS)
    if len(results) != students:
        raise SystemExit(f"graded {len(results)} students, expected {students}")
    for i, result in enumerate(results):
        kind = kinds[i % len(kinds)]
        passed = sum(c["status"] == "passed" for t in result.to_dict()["test_results"] for c in t["cases"])
        if (kind == "correct") != (passed == IO_CASES + FUNC_CASES + CHAIN_CASES):
            raise SystemExit(f"{result.student_id} ({kind}) passed {passed} cases")


def mib(kib: int) -> str:
    return f"{kib / 1024:.1f} MiB"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--students", type=int, default=240)
    parser.add_argument("--repeat", type=int, default=3, help="timed runs of each side; the median is reported")
    parser.add_argument("--timeout", type=int, default=10, help="per-case time limit in seconds")
    args = parser.parse_args()

    python = os.path.abspath(sys.executable)
    parallel = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(prefix="quorvel-grade-bench-") as tmp:
        subs, tests, jobs = build_course(Path(tmp), args.students)
        cases = args.students * (IO_CASES + FUNC_CASES + CHAIN_CASES)
        rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

        # Alternating runs, so load from elsewhere on the machine hits both sides alike.
        runs = {"grade": [], "floor": []}
        memory = None
        for _ in range(args.repeat):
            *grade_run, results = measured(
                lambda: _quorvel.grade([str(subs)], str(tests), timeout=args.timeout, python=python))
            runs["grade"].append(grade_run)
            if memory is None:
                check_grades(results, args.students)
                memory = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                          resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
            del results
            *floor_run, _ = measured(lambda: run_floor(jobs, python, parallel))
            runs["floor"].append(floor_run)

    procs = len(jobs)
    print(f"{args.students} students, {cases} cases, {procs} interpreter processes, {parallel} at a time, "
          f"{args.repeat} alternating runs")
    print(f"{'':<8}{'wall s min':>11}{'median':>8}{'cases/s':>9}{'ms/proc':>9}"
          f"{'child CPU ms/proc':>19}{'own CPU s':>10}")
    best = {}
    for side, rows in runs.items():
        walls = [row[0] for row in rows]
        best[side] = min(walls)
        # CPU of the run with the least wall time: the least disturbed one.
        wall, own_cpu, child_cpu = min(rows)
        print(f"{side:<8}{wall:>11.3f}{statistics.median(walls):>8.3f}{cases / wall:>9.0f}"
              f"{wall * 1000 * parallel / procs:>9.2f}{child_cpu * 1000 / procs:>19.2f}{own_cpu:>10.3f}")
    ratio = best["grade"] / best["floor"]
    median_ratio = statistics.median(g[0] / f[0] for g, f in zip(runs["grade"], runs["floor"]))
    print(f"ratio grade/floor: {ratio:.3f} of the fastest runs, {median_ratio:.3f} median of pairs "
          f"(target <= 1.10: {'met' if ratio <= 1.10 else 'NOT met'})")
    # A child started with CLONE_VM counts the parent's pages until it execs,
    # so the children's figure is never below the grading process's own.
    print(f"peak RSS: grading process {mib(memory[0])} (before grading {mib(rss_before)}), "
          f"largest child {mib(memory[1])} (includes the parent's pages shared before exec)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
