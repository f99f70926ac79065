"""Peak RSS of the grading process when students write, print or return
megabytes, each scenario beside one good student, and whether that good
student's report equals the one graded alone.

Scenarios (sizes of the measured fault reports; --scale shrinks the counts):
  flood       2 students x (20 function cases writing just under 10 MiB of
              non-JSON to the result channel + 20 input/output cases printing
              just under 10 MiB)
  garbage     1 student in a 40-case chain writing garbage up to the chain's
              result-channel limit (10 MiB + 1 MiB per case)
  biglist     2 students x 10 function cases returning a list of a million ints
  bigchain    a 100-case chain returning 0.56 MiB per case; even cases pass and
              odd cases fail the sorted checker
  debugprint  a 2,500-case chain whose function prints about 5 KB per call

Each scenario runs in an interpreter of its own, so that its peak is its own.

    python bench/report_memory_bench.py [--scale F] [--timeout S] [scenario ...]
"""

import argparse
import copy
import json
import subprocess
import sys
import tempfile
import time

import _quorvel

from flood_bench import peak_rss_mib, write_course

MIB = 1024 * 1024
# Room for what the harness writes after the student's bytes.
JUST_UNDER_10_MIB = 10 * MIB - 4096


def function_spec(name, cases, function="f", check=None, chain=False):
    """A function specification of `cases` (name, args, expect or None); in a
    chain every case names its function."""
    text = f'[meta]\nname = "{name}"\nfile = "{name}.py"\nlanguage = "python"\nfunction = "{function}"\n'
    for case_name, args, expect in cases:
        text += f'\n[[cases]]\nname = "{case_name}"\nargs = {json.dumps(args)}\n'
        if expect is not None:
            text += f"expect = {json.dumps(expect)}\n"
        if check:
            text += f'check = "{check}"\n'
        if chain:
            text += f'function = "{function}"\n'
    return text


def io_spec(name, count):
    text = f'[meta]\nname = "{name}"\nfile = "{name}.py"\nlanguage = "python"\n'
    for i in range(count):
        text += f'\n[[cases]]\nname = "io{i}"\nstdin = "{i}\\n"\nexpected_stdout = "{i}\\n"\n'
    return text


def scaled(count, scale):
    return max(1, round(count * scale))


def flood(scale):
    count = scaled(20, scale)
    specs = {"fn.toml": function_spec("fn", [(f"c{i}", [i], i) for i in range(count)]),
             "io.toml": io_spec("io", count)}
    good = {"fn.py": "def f(x):\n    return x\n", "io.py": "print(input())\n"}
    writer = {"fn.py": f"import sys\ndef f(x):\n    sys.modules['posix'].write(3, b'x' * {JUST_UNDER_10_MIB})\n"
                       "    return x\n",
              "io.py": f"import sys\nsys.stdout.write('v' * {JUST_UNDER_10_MIB})\n"}
    return specs, {"writer1": writer, "writer2": writer, "good": good}


def garbage(scale):
    count = scaled(40, scale)
    limit = 10 * MIB + count * MIB
    specs = {"ch.toml": function_spec("ch", [(f"c{i}", [i], i) for i in range(count)], chain=True)}
    good = {"ch.py": "def f(x):\n    return x\n"}
    writer = {"ch.py": f"import sys\nsys.modules['posix'].write(3, b'x' * {limit - 4096})\n"
                       "def f(x):\n    return x\n"}
    return specs, {"garbage": writer, "good": good}


def biglist(scale):
    count = scaled(10, scale)
    specs = {"fn.toml": function_spec("fn", [(f"c{i}", [i], [i, i + 1]) for i in range(count)])}
    good = {"fn.py": "def f(x):\n    return [x, x + 1]\n"}
    big = {"fn.py": "def f(x):\n    return list(range(x, x + 1000000))\n"}
    return specs, {"big1": big, "big2": big, "good": good}


def bigchain(scale):
    count = scaled(100, scale)
    # 73,400 six-digit numbers with json's ", " separators: 0.56 MiB per case.
    specs = {"ch.toml": function_spec("ch", [(f"c{i}", [i], None) for i in range(count)], check="sorted", chain=True)}
    good = {"ch.py": "def f(x):\n    return [x, x + 1]\n"}
    big = {"ch.py": "def f(x):\n    values = list(range(100000, 173400))\n"
                    "    return values if x % 2 == 0 else values[::-1]\n"}
    return specs, {"big": big, "good": good}


def debugprint(scale):
    count = scaled(2500, scale)
    specs = {"ch.toml": function_spec("ch", [(f"c{i}", [i], i) for i in range(count)], chain=True)}
    good = {"ch.py": "def f(x):\n    return x\n"}
    printer = {"ch.py": "def f(x):\n    print('debug', x, 'y' * 5000)\n    return x\n"}
    return specs, {"printer": printer, "good": good}


SCENARIOS = {"flood": flood, "garbage": garbage, "biglist": biglist, "bigchain": bigchain, "debugprint": debugprint}


def without_times(report):
    report = copy.deepcopy(report)
    for result in report["test_results"]:
        for case in result["cases"]:
            case["elapsed_ms"] = None
    return report


def statuses(report):
    return [case["status"] for result in report["test_results"] for case in result["cases"]]


def measure(name, scale, timeout):
    """Runs one scenario in this process: its figures as a dict."""
    specs, students = SCENARIOS[name](scale)
    with tempfile.TemporaryDirectory(prefix="quorvel-report-memory-") as tmp:
        subs, tests = write_course(tmp, specs, students)
        start = time.perf_counter()
        reports = _quorvel.run([subs], tests, timeout=timeout, python=sys.executable)
        wall = time.perf_counter() - start
        peak = peak_rss_mib()
        with tempfile.TemporaryDirectory(prefix="quorvel-report-memory-alone-") as alone_tmp:
            alone_subs, alone_tests = write_course(alone_tmp, specs, {"good": students["good"]})
            alone = _quorvel.run([alone_subs], alone_tests, timeout=timeout, python=sys.executable)
    return {"scenario": name, "peak_mib": round(peak, 1), "seconds": round(wall, 2),
            "good_as_alone": without_times(reports["good"]) == without_times(alone["good"]),
            "statuses": {student: statuses(report) for student, report in reports.items() if student != "good"}}


def summary(statuses_of):
    """Counts of each status per student."""
    return {student: {status: found.count(status) for status in sorted(set(found))}
            for student, found in statuses_of.items()}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenarios", nargs="*", metavar="scenario", help=", ".join(SCENARIOS))
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every case count")
    parser.add_argument("--timeout", type=int, default=60)
    parser.add_argument("--one", help=argparse.SUPPRESS)  # the child's own run
    args = parser.parse_args()
    unknown = set(args.scenarios) - set(SCENARIOS)
    if unknown:
        parser.error(f"unknown scenarios: {', '.join(sorted(unknown))}")
    if args.one:
        print(json.dumps(measure(args.one, args.scale, args.timeout)))
        return 0

    for name in args.scenarios or list(SCENARIOS):
        finished = subprocess.run([sys.executable, __file__, "--one", name, "--scale", str(args.scale),
                                   "--timeout", str(args.timeout)], capture_output=True, text=True)
        if finished.returncode != 0:
            print(f"{name:10s} failed: {finished.stderr.strip().splitlines()[-1:]}")
            continue
        seen = json.loads(finished.stdout)
        print(f"{name:10s} peak {seen['peak_mib']:8.1f} MiB  {seen['seconds']:6.2f} s  "
              f"good student as alone: {seen['good_as_alone']}  {summary(seen['statuses'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
