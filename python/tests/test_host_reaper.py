"""A grading script that reaps every finished child itself loses no case."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

from course import ADDER_SPEC, make_course

# Runs in a fresh interpreter: the common SIGCHLD handler that reaps any
# finished child, then one grading run. The handler runs on the calling
# thread whenever the run looks for signals, while students' children end.
REAPING_HOST = textwrap.dedent(
    """
    import collections, json, os, signal, sys
    import _quorvel

    reaped = []

    def reap_children(signum, frame):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            reaped.append(pid)

    signal.signal(signal.SIGCHLD, reap_children)
    subs, tests = sys.argv[1:]
    reports = _quorvel.run([subs], tests, timeout=30, python=sys.executable)
    statuses = collections.Counter(case["status"] for report in reports.values()
                                   for result in report["test_results"] for case in result["cases"])
    messages = collections.Counter(case["failure"]["message"] for report in reports.values()
                                   for result in report["test_results"] for case in result["cases"]
                                   if case["status"] != "passed")
    print(json.dumps({"students": len(reports), "statuses": statuses, "messages": messages.most_common(3),
                      "reaped": len(reaped)}))
    """
)

STUDENTS = 24
CASES = 100
ATTEMPTS = 4


def test_host_that_reaps_every_child_loses_no_case(tmp_path):
    cases = "".join(f"\n[[cases]]\nname = \"c{i}\"\nargs = [{i}, 1]\nexpect = {i + 1}\n" for i in range(CASES))
    files = {f"s{i}_adder.py": "def add(a, b):\n    return a + b\n" for i in range(STUDENTS)}
    subs, tests = make_course(tmp_path, {"adder.toml": ADDER_SPEC + cases}, files)

    # The handler takes a child only when it runs in the moment between the
    # child's end and the engine's own reap: run again until it has.
    for _ in range(ATTEMPTS):
        done = subprocess.run([sys.executable, "-c", REAPING_HOST, subs, tests], capture_output=True, text=True,
                              timeout=300, env=dict(os.environ, PYTHONPATH=os.path.dirname(__file__)))
        assert done.returncode == 0, done.stderr
        outcome = json.loads(done.stdout)

        assert outcome["students"] == STUDENTS
        assert outcome["statuses"] == {"passed": STUDENTS * CASES}, outcome["messages"]
        if outcome["reaped"] > 0:
            return
    pytest.skip(f"the host's handler found no child of the engine to reap in {ATTEMPTS} runs")
