"""A student's function that prints is judged by what it returns, in per-case
and in chain mode: the printed text never reaches the harness's result."""

import sys

import pytest

import _quorvel
from course import ADDER_CASES, ADDER_SPEC, make_course

# Naming the function in a case puts the whole specification in chain mode.
CHAIN_CASES = ADDER_CASES.replace('name = "large"', 'name = "large"\nfunction = "add"')

PRINTERS = {
    "printer": "def add(a, b):\n    for i in range(1000):\n        print('step', i)\n    return a + b\n",
    "writer": "import sys\ndef add(a, b):\n    sys.stdout.write('no line feed')\n    return a + b\n",
    "debugger": "def add(a, b):\n    result = a + b\n    print(result)\n    return result\n",
    "wrong": "def add(a, b):\n    print('almost')\n    return a + b + 1\n",
    "raiser": "def add(a, b):\n    print('about to fail', end='')\n    raise ValueError('bad')\n",
}

EXPECTED = {
    "printer": [("passed", None), ("passed", None)],
    "writer": [("passed", None), ("passed", None)],
    "debugger": [("passed", None), ("passed", None)],
    "wrong": [("failed", "expected 3, got 4"), ("failed", "expected 42, got 43")],
    "raiser": [("failed", "ValueError: bad"), ("failed", "ValueError: bad")],
}


@pytest.mark.parametrize("cases", [ADDER_CASES, CHAIN_CASES], ids=["per-case", "chain"])
def test_printing_functions_are_judged_by_their_value(tmp_path, cases):
    files = {f"{sid}_adder.py": source for sid, source in PRINTERS.items()}
    subs, tests = make_course(tmp_path, {"adder.toml": ADDER_SPEC + cases}, files)
    reports = _quorvel.run([subs], tests, timeout=10, python=sys.executable)
    for sid, expected in EXPECTED.items():
        cases_seen = reports[sid]["test_results"][0]["cases"]
        assert [(c["status"], c["failure"] and c["failure"]["message"]) for c in cases_seen] == expected, sid


def test_only_the_printing_case_of_a_chain_prints(tmp_path):
    spec = ADDER_SPEC + """
[[cases]]
name = "quiet"
function = "double"
args = [1]
expect = 2

[[cases]]
name = "loud"
function = "shout"
args = [2]
expect = "2!"

[[cases]]
name = "quiet again"
function = "double"
args = [3]
expect = 6
"""
    source = ("def double(x):\n    return 2 * x\n"
              "def shout(x):\n    print('SHOUTING', x)\n    return str(x) + '!'\n")
    subs, tests = make_course(tmp_path, {"adder.toml": spec}, {"s1_adder.py": source})
    cases = _quorvel.run([subs], tests, timeout=10, python=sys.executable)["s1"]["test_results"][0]["cases"]
    assert [(c["case_name"], c["status"], c["actual"]) for c in cases] == [
        ("quiet", "passed", "2"), ("loud", "passed", '"2!"'), ("quiet again", "passed", "6")]
