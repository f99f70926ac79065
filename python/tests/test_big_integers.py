"""Integers past 64 bits keep their exact value from what a student's function
returns, through judging, to the report, in single calls and chains alike."""

import math
import sys

import pytest

import _quorvel
from big_integer_course import FACTORIAL_SPEC, FACTORIAL_STUDENTS, HUGE_SPEC
from course import make_course

PY = sys.executable

# A case that names its function runs its specification in chain mode.
MODES = {"per case": "", "chain": 'function = "{}"'}


def cases_of(report):
    return report["test_results"][0]["cases"]


@pytest.mark.parametrize("function", MODES.values(), ids=MODES.keys())
def test_factorials_past_64_bits_are_judged_exactly(tmp_path, function):
    reference = tmp_path / "reference_fact.py"
    reference.write_text(FACTORIAL_STUDENTS["right"])
    spec = FACTORIAL_SPEC.format(function=function.format("fact"), reference=reference)
    students = {f"{student}_fact.py": source for student, source in FACTORIAL_STUDENTS.items()}
    subs, tests = make_course(tmp_path, {"fact.toml": spec}, students)
    reports = _quorvel.run([subs], tests, timeout=10, python=PY)

    factorials = {str(math.factorial(n)) for n in range(21, 31)}
    right = cases_of(reports["right"])
    assert [c["status"] for c in right] == ["passed"] * 6, right
    assert all(c["expected"] in factorials and c["actual"] == c["expected"] for c in right[1:])
    for student in ("plus1", "float"):
        statuses = [c["status"] for c in cases_of(reports[student])]
        assert statuses == ["passed"] + ["failed"] * 5, (student, cases_of(reports[student]))
    for case in cases_of(reports["plus1"])[1:]:
        assert case["actual"] == str(int(case["expected"]) + 1)
        assert case["failure"]["message"] == f"expected {case['expected']}, got {case['actual']}"
    for case in cases_of(reports["float"])[1:]:
        assert case["actual"] == repr(float(int(case["expected"])))


@pytest.mark.parametrize("function", MODES.values(), ids=MODES.keys())
def test_an_integer_past_the_doubles_fails_alone(tmp_path, function):
    # 10 ** 400 is past the largest double: it is still a value, not an error.
    subs, tests = make_course(
        tmp_path, {"powers.toml": HUGE_SPEC.format(function=function.format("power"))},
        {"a_powers.py": "def power(n):\n    return 10 ** n\n"})
    cases = cases_of(_quorvel.run([subs], tests, timeout=10, python=PY)["a"])
    assert [c["status"] for c in cases] == ["passed", "failed", "passed"], cases
    assert cases[1]["actual"] == str(10**400)
    assert cases[1]["failure"]["message"] == f"expected 400, got {10**400}"


CROSSING_SPEC = """
[meta]
name = "crossing"
file = "twice.py"
language = "python"
function = "twice"

[[setup]]
id = "big"
function = "make"

[[cases]]
name = "python checker"
args = ["$big"]
check = {{ python = "{checker}" }}

[[cases]]
name = "lua checker"
args = ["$big"]
check = {{ script = "result == '{twice_big}'" }}
"""

CHECKER = """
import json, sys
given = json.load(sys.stdin)
result = given["result"]
print(json.dumps({{"pass": type(result) is int and result == 2 * ({big}), "message": "an int" }}))
"""


# Past 64 bits, and past the 4,300 digits an interpreter turns from or into
# text by default.
BIG_VALUES = {"past 64 bits": "2 ** 70 + 1", "past the digit bound": "10 ** 5000 + 1"}


@pytest.fixture
def any_int_digits():
    """This interpreter turns integers of any length into text, as the test's
    own expected digits need."""
    if not hasattr(sys, "set_int_max_str_digits"):
        yield
        return
    bound = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    yield
    sys.set_int_max_str_digits(bound)


@pytest.mark.parametrize("big", BIG_VALUES.values(), ids=BIG_VALUES.keys())
def test_a_setup_value_reaches_the_student_and_the_checkers_exactly(tmp_path, big, any_int_digits):
    # The student's own value comes back to it through the engine, and what it
    # returns reaches a Python checker as an int and Lua as its digits.
    checker = tmp_path / "checker.py"
    checker.write_text(CHECKER.format(big=big))
    twice_big = 2 * eval(big)
    spec = CROSSING_SPEC.format(checker=checker, twice_big=twice_big)
    student = (f"def make():\n    return {big}\n"
               "def twice(x):\n    return 2 * x if type(x) is int else 'not an int'\n")
    subs, tests = make_course(tmp_path, {"crossing.toml": spec}, {"a_twice.py": student})
    cases = cases_of(_quorvel.run([subs], tests, timeout=10, python=PY)["a"])
    assert [c["status"] for c in cases] == ["passed", "passed"], cases
    assert all(c["actual"] == str(twice_big) for c in cases)
