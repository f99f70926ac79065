"""Returned values that are large in magnitude or in size: verdicts on
integers past 64 bits, peak RSS of the grading process reading large
returned lists, and how a run ends when its address space is short.

Scenarios:
  factorial   a factorial course (a small case, then 5 cases whose expected
              values a reference solution gives for n from 21 to 30), per case
              and as a chain; students right, "+1" (one more past 64 bits)
              and "float" (a float past 64 bits): cases passed of 6
  huge        10 ** 400 returned between two good cases, per case and as a
              chain: the three statuses
  zeros       a function returning [0] * 3_300_000 (6.6 MB of JSON): peak RSS
  wide        a function returning a 70,000 x 30 list of small ints: peak RSS
  capped      the zeros function under address-space caps of 100, 150, 200
              and 250 MiB above what the interpreter maps: how each run ends

Each scenario runs in an interpreter of its own, so that its peak is its own.

    python bench/big_values_bench.py [--timeout S] [scenario ...]
"""

import argparse
import json
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

from flood_bench import peak_rss_mib, write_course

# The courses the tests grade, so that figures and tests judge the same thing.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python" / "tests"))
from big_integer_course import FACTORIAL_SPEC, FACTORIAL_STUDENTS, HUGE_SPEC  # noqa: E402


def returning_spec(body):
    spec = '[meta]\nname = "big"\nfile = "big.py"\nlanguage = "python"\nfunction = "big"\n\n' \
           '[[cases]]\nname = "big"\nargs = []\ncheck = "sorted"\n'
    return {"big.toml": spec}, {"a": {"big.py": f"def big():\n    return {body}\n"}}


ZEROS = "[0] * 3_300_000"
WIDE = "[list(range(30)) for _ in range(70_000)]"
CAPS_MIB = [100, 150, 200, 250]


def run(subs, tests, timeout):
    import _quorvel  # after any cap on the address space

    return _quorvel.run([subs], tests, timeout=timeout, python=sys.executable)


def passed(report):
    return sum(case["status"] == "passed" for result in report["test_results"] for case in result["cases"])


def statuses(report):
    return [case["status"] for result in report["test_results"] for case in result["cases"]]


def factorial(tmp, timeout):
    figures = {}
    for mode, function in (("per case", ""), ("chain", 'function = "fact"')):
        root = Path(tmp, mode.replace(" ", "_"))
        root.mkdir()
        reference = root / "reference.py"
        reference.write_text(FACTORIAL_STUDENTS["right"])
        specs = {"fact.toml": FACTORIAL_SPEC.format(function=function, reference=reference)}
        subs, tests = write_course(root, specs, {name: {"fact.py": text} for name, text in FACTORIAL_STUDENTS.items()})
        reports = run(subs, tests, timeout)
        actual = reports["plus1"]["test_results"][0]["cases"][-1]["actual"]
        figures[mode] = {student: f"{passed(report)}/6" for student, report in sorted(reports.items())}
        figures[mode]["+1 actual"] = actual if len(actual) < 40 else actual[:37] + "..."
    return figures


def huge(tmp, timeout):
    figures = {}
    for mode, function in (("per case", ""), ("chain", 'function = "power"')):
        root = Path(tmp, mode.replace(" ", "_"))
        root.mkdir()
        specs = {"powers.toml": HUGE_SPEC.format(function=function)}
        subs, tests = write_course(root, specs, {"a": {"powers.py": "def power(n):\n    return 10 ** n\n"}})
        figures[mode] = statuses(run(subs, tests, timeout)["a"])
    return figures


def peak_returning(body):
    def measure(tmp, timeout):
        subs, tests = write_course(tmp, *returning_spec(body))
        reports = run(subs, tests, timeout)
        return {"peak_mib": round(peak_rss_mib(), 1), "statuses": statuses(reports["a"])}

    return measure


def capped_one(tmp, timeout, room_mib):
    """The zeros run under a cap `room_mib` above what this interpreter maps."""
    with open("/proc/self/status") as status:
        mapped = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
    cap = mapped + (room_mib << 20)
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    subs, tests = write_course(tmp, *returning_spec(ZEROS))
    try:
        reports = run(subs, tests, timeout)
    except MemoryError:
        return "MemoryError"
    return f"report {statuses(reports['a'])}" if reports else "no report (warning)"


def capped(tmp, timeout):
    figures = {}
    for room in CAPS_MIB:
        finished = subprocess.run([sys.executable, __file__, "--capped", str(room), "--timeout", str(timeout)],
                                  capture_output=True, text=True)
        if finished.returncode == 0:
            figures[f"+{room} MiB"] = json.loads(finished.stdout)
        else:
            aborted = "terminate called" in finished.stderr
            figures[f"+{room} MiB"] = f"exit {finished.returncode}" + (" (abort: terminate called)" if aborted else "")
    return figures


SCENARIOS = {"factorial": factorial, "huge": huge, "zeros": peak_returning(ZEROS), "wide": peak_returning(WIDE),
             "capped": capped}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenarios", nargs="*", metavar="scenario", help=", ".join(SCENARIOS))
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--one", help=argparse.SUPPRESS)  # the child's own run
    parser.add_argument("--capped", type=int, help=argparse.SUPPRESS)  # one capped run, in a child
    args = parser.parse_args()
    unknown = set(args.scenarios) - set(SCENARIOS)
    if unknown:
        parser.error(f"unknown scenarios: {', '.join(sorted(unknown))}")
    if args.one or args.capped is not None:
        with tempfile.TemporaryDirectory(prefix="quorvel-big-values-") as tmp:
            if args.capped is not None:
                print(json.dumps(capped_one(tmp, args.timeout, args.capped)))
            else:
                print(json.dumps(SCENARIOS[args.one](tmp, args.timeout)))
        return 0

    for name in args.scenarios or list(SCENARIOS):
        finished = subprocess.run([sys.executable, __file__, "--one", name, "--timeout", str(args.timeout)],
                                  capture_output=True, text=True)
        if finished.returncode != 0:
            tail = finished.stderr.strip().splitlines()[-1:]
            print(f"{name:10s} failed (exit {finished.returncode}): {tail}")
            continue
        print(f"{name:10s} {json.loads(finished.stdout)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
