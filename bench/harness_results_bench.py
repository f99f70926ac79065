"""What harnesses bring back, graded under one or more interpreters side by
side (each with its own installed module: a build before a change and one
after, say): peak RSS of the grading process, wall time, the statuses, and
the details of the first case that did not pass.

Scenarios (--scale multiplies the case counts, never the text sizes):
  utf8call   one function case returning 3,000,000 'é' (6 MB as UTF-8),
             against its `expect`
  utf8chain  a 5-case chain, each case returning 1 MiB of 'é'
  longchain  a 110-case chain, each case returning a correct 1 MiB text that
             its `expect` gives (a 110 MiB specification)
  exit       a 3-case chain whose student raises SystemExit(3) in its second
             case

The course is written first; each interpreter then grades it in a process of
its own, so that the peak is that of importing the module and grading alone.

    python bench/harness_results_bench.py [--python PATH ...] [--scale F] [scenario ...]
"""

import argparse
import json
import subprocess
import sys
import tempfile
import time

from flood_bench import peak_rss_mib, write_course

MIB = 1024 * 1024


def spec(name, cases, chain):
    """A specification of function `text` over `cases` (name, argument,
    expected text or None); in a chain every case names its function."""
    text = f'[meta]\nname = "{name}"\nfile = "{name}.py"\nlanguage = "python"\nfunction = "text"\n'
    for case_name, arg, expect in cases:
        text += f'\n[[cases]]\nname = "{case_name}"\nargs = [{arg}]\n'
        if expect is not None:
            text += f'expect = "{expect}"\n'
        if chain:
            text += 'function = "text"\n'
    return text


def scaled(count, scale):
    return max(1, round(count * scale))


def utf8call(scale):
    specs = {"fn.toml": spec("fn", [("six MB", 3_000_000, "\u00e9" * 3_000_000)], chain=False)}
    return specs, {"fn.py": "def text(n):\n    return '\\u00e9' * n\n"}


def utf8chain(scale):
    count = scaled(5, scale)
    specs = {"ch.toml": spec("ch", [(f"c{i}", MIB, "\u00e9" * MIB) for i in range(count)], chain=True)}
    return specs, {"ch.py": "def text(n):\n    return '\\u00e9' * n\n"}


def longchain(scale):
    count = scaled(110, scale)
    # Each text starts with its case's number, so that no two are alike.
    cases = [(f"c{i}", i, f"{i:08d}" + "x" * (MIB - 8)) for i in range(count)]
    specs = {"ch.toml": spec("ch", cases, chain=True)}
    return specs, {"ch.py": f"def text(i):\n    return '%08d' % i + 'x' * {MIB - 8}\n"}


def exit_chain(scale):
    specs = {"ch.toml": spec("ch", [(f"c{i}", i, None) for i in range(3)], chain=True)}
    return specs, {"ch.py": "def text(i):\n    if i == 1:\n        raise SystemExit(3)\n    return str(i)\n"}


SCENARIOS = {"utf8call": utf8call, "utf8chain": utf8chain, "longchain": longchain, "exit": exit_chain}


def measure(subs, tests, timeout):
    """Grades the course in this process: its figures as a dict."""
    import _quorvel

    start = time.perf_counter()
    report = _quorvel.run([subs], tests, timeout=timeout, python=sys.executable)["s"]
    wall = time.perf_counter() - start
    cases = [case for result in report["test_results"] for case in result["cases"]]
    statuses = [case["status"] for case in cases]
    failing = next((case["failure"] for case in cases if case["failure"]), None)
    return {"peak_mib": round(peak_rss_mib(), 1), "seconds": round(wall, 2),
            "statuses": {status: statuses.count(status) for status in sorted(set(statuses))},
            "message": failing and failing["message"][:70], "details": failing and failing["details"][:70]}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenarios", nargs="*", metavar="scenario", help=", ".join(SCENARIOS))
    parser.add_argument("--python", action="append", help="an interpreter with the module (repeatable); "
                                                          "default: this one")
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every case count")
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("--write", nargs=2, help=argparse.SUPPRESS)  # a child writes a course
    parser.add_argument("--one", nargs=2, help=argparse.SUPPRESS)  # a child grades it
    args = parser.parse_args()
    unknown = set(args.scenarios) - set(SCENARIOS)
    if unknown:
        parser.error(f"unknown scenarios: {', '.join(sorted(unknown))}")
    if args.write:
        name, root = args.write
        specs, files = SCENARIOS[name](args.scale)
        print(json.dumps(write_course(root, specs, {"s": files})))
        return 0
    if args.one:
        print(json.dumps(measure(*args.one, args.timeout)))
        return 0

    for name in args.scenarios or list(SCENARIOS):
        # Written by a process of its own: a child started by a large parent
        # inherits the parent's peak.
        with tempfile.TemporaryDirectory(prefix="quorvel-harness-results-") as tmp:
            subs, tests = json.loads(subprocess.run([sys.executable, __file__, "--write", name, tmp, "--scale",
                                                     str(args.scale)], capture_output=True, text=True,
                                                    check=True).stdout)
            for python in args.python or [sys.executable]:
                finished = subprocess.run([python, __file__, "--one", subs, tests, "--timeout", str(args.timeout)],
                                          capture_output=True, text=True)
                if finished.returncode != 0:
                    print(f"{name:10s} {python}: failed: {finished.stderr.strip().splitlines()[-1:]}")
                    continue
                seen = json.loads(finished.stdout)
                print(f"{name:10s} {python}\n           peak {seen['peak_mib']:8.1f} MiB  {seen['seconds']:6.2f} s  "
                      f"{seen['statuses']}")
                if seen["message"]:
                    print(f"           first failure: {seen['message']!r}\n           details: {seen['details']!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
