"""Students who print without end beside good ones: wall time of the run and
peak RSS of the grading process.

Each flooding student prints in an endless loop (the commonest beginner bug)
on standard output or standard error, in an input/output case or in a
function case; every stream of a child stops at 10 MiB, so the run ends in
seconds, whatever the time limit, and memory stays bounded.

    python bench/flood_bench.py [--flooders N] [--good N] [--timeout S]
"""

import argparse
import resource
import sys
import tempfile
import time
from pathlib import Path

import _quorvel

SPECS = {
    "adder.toml": '[meta]\nname = "adder"\nfile = "adder.py"\nlanguage = "python"\nfunction = "add"\n\n'
                  '[[cases]]\nname = "sum"\nargs = [1, 2]\nexpect = 3\n',
    "echo.toml": '[meta]\nname = "echo"\nfile = "echo.py"\nlanguage = "python"\n\n'
                 '[[cases]]\nname = "echo"\nstdin = "hi\\n"\nexpected_stdout = "hi\\n"\n',
}
GOOD = {"adder.py": "def add(a, b):\n    return a + b\n", "echo.py": "print(input())\n"}
FLOODS = [
    {"echo.py": "while True:\n    print('x' * 1000)\n"},
    {"echo.py": "import sys\nwhile True:\n    sys.stderr.write('e' * 1000)\n"},
    {"adder.py": "def add(a, b):\n    while True:\n        print('x' * 1000)\n"},
    {"adder.py": "import sys\ndef add(a, b):\n    while True:\n        sys.stderr.write('e' * 1000)\n"},
]


def write_course(root, specs, students):
    """A tests directory holding `specs` (name to text) and a submissions
    directory holding each student's files (student to name to text) under
    `root`; returns both paths as str."""
    tests, subs = Path(root, "tests"), Path(root, "subs")
    tests.mkdir()
    subs.mkdir()
    for name, text in specs.items():
        (tests / name).write_text(text)
    for student, files in students.items():
        for name, text in files.items():
            (subs / f"{student}_{name}").write_text(text)
    return str(subs), str(tests)


def peak_rss_mib():
    """The peak resident memory of this process so far, in MiB."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flooders", type=int, default=4)
    parser.add_argument("--good", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=10)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quorvel-flood-bench-") as tmp:
        students = {f"flood{i:04d}": {**GOOD, **FLOODS[i % len(FLOODS)]} for i in range(args.flooders)}
        students.update({f"good{i:04d}": GOOD for i in range(args.good)})
        subs, tests = write_course(tmp, SPECS, students)

        before = peak_rss_mib()
        start = time.perf_counter()
        reports = _quorvel.run([subs], tests, timeout=args.timeout, python=sys.executable)
        wall = time.perf_counter() - start
        peak = peak_rss_mib()

    limited = sum(case["failure"] is not None and case["failure"]["message"].startswith("Output limit exceeded")
                  for report in reports.values() for result in report["test_results"] for case in result["cases"])
    print(f"{args.flooders} flooding and {args.good} good students, timeout {args.timeout} s: "
          f"{wall:.2f} s, {limited} cases ended at the output limit")
    print(f"peak RSS of the grading process: {peak:.1f} MiB (before the run {before:.1f} MiB)")
    return 0 if limited == args.flooders else 1


if __name__ == "__main__":
    sys.exit(main())
