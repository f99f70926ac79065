"""Helpers that write to their setup script's output just after the script
ended: how many of the values the run read were spoiled by those writes.

A setup script prints 1 and ends; its helper waits for that end, then a delay
drawn from a band, and writes 000 to the same output. The last row's helper is
a forked child that spins until the script is gone and writes at once. A
value of 1000 means the write got into the value: the value must end where the
script's own output ended, which the script's report of its end tells the
run. Without that report the run can only take the output's size when it sees
the end, and a write in that moment gets in; how often depends on how loaded
the machine is, so the load average is printed too.

    python bench/late_write_bench.py [--students N] [--runs N]
"""

import argparse
import os
import sys
import tempfile
from pathlib import Path

import _quorvel

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python" / "tests"))
from course import make_course  # noqa: E402
from helper_course import FORKED_LATE_WRITER, SPEC, STUDENT, late_writer  # noqa: E402

BANDS_MS = [(0, 0), (1, 5), (5, 20), (20, 50)]


def spoiled(root, script_text, students, runs):
    """How many of `students` × `runs` values were not 1."""
    script = root / "setup_helper.py"
    script.write_text(script_text)
    subs, tests = make_course(root, {"helped.toml": SPEC.format(function="same", script=script, expect="1")},
                              {f"s{i}_probe.py": STUDENT for i in range(students)})
    count = 0
    for _ in range(runs):
        reports = _quorvel.run([subs], tests, timeout=60, python=sys.executable)
        count += sum(case["status"] != "passed" for report in reports.values()
                     for result in report["test_results"] for case in result["cases"])
    return count


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--students", type=int, default=20)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    # Setup scripts run as the "python3" on the search path: this interpreter.
    with tempfile.TemporaryDirectory() as folder:
        bin_dir = Path(folder, "bin")
        bin_dir.mkdir()
        (bin_dir / "python3").symlink_to(sys.executable)
        os.environ["PATH"] = f"{bin_dir}:{os.environ['PATH']}"
        scenarios = [(f"writes {low}-{high} ms after the end", late_writer(low, high)) for low, high in BANDS_MS]
        scenarios.append(("forked, writes at once", FORKED_LATE_WRITER.format(ending="")))
        for index, (label, script_text) in enumerate(scenarios):
            root = Path(folder, f"scenario-{index}")
            root.mkdir()
            count = spoiled(root, script_text, args.students, args.runs)
            print(f"{label}: {count} of {args.students * args.runs} values spoiled "
                  f"(load average {os.getloadavg()[0]:.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
