"""Whole courses that cross several stages: teacher modules found through the
tests directory, values that a student returns and the engine must still read."""

import os
import sys

import pytest

import _quorvel
from course import make_course

PY = sys.executable


def outcomes(report, spec_index=0):
    return {c["case_name"]: (c["status"], c["actual"], c["failure"] and c["failure"]["message"])
            for c in report["test_results"][spec_index]["cases"]}


TEACHER = """
LIMIT = 3

def is_sorted(xs):
    return all(a <= b for a, b in zip(xs, xs[1:]))

@checker
def check_sort_list(result, expected, is_sorted, LIMIT):
    return is_sorted(result) and len(result) <= LIMIT, "not sorted"

def doubled(result, expected):
    return result == 2 * expected, "not twice the expected value"
"""

CHAIN = """
[meta]
name = "chain"
file = "lib.py"
language = "python"
function = "sort_list"
imports = ["helpers.py"]
copy_refs = {copy_refs}

[[setup]]
id = "board"
function = "make_board"

[[cases]]
name = "sorts"
args = [[3, 1, 2]]

[[cases]]
name = "twice"
function = "total"
args = [[2, 2]]
expect = 2
check = {{ function = "doubled" }}

[[cases]]
name = "first"
function = "place"
args = ["$board", "$LIMIT"]
expect = 1

[[cases]]
name = "second"
function = "place"
args = ["$board", "$LIMIT"]
expect = 1
"""

CHAIN_STUDENT = """
def sort_list(xs): return sorted(xs)
def total(xs): return sum(xs)
def make_board(): return []
def place(board, limit):
    board.append(limit)
    return len(board)
"""


@pytest.mark.parametrize("copy_refs, second", [
    ("true", ("passed", "1", None)),
    ("false", ("failed", "2", "expected 1, got 2")),
])
def test_teacher_module_beside_the_specification(tmp_path, monkeypatch, copy_refs, second):
    # The loader places the import under the tests directory; the harness,
    # started from another working directory, must still find it there.
    subs, tests = make_course(tmp_path, {"chain.toml": CHAIN.format(copy_refs=copy_refs)},
                              {"ann_lib.py": CHAIN_STUDENT})
    (tmp_path / "tests" / "helpers.py").write_text(TEACHER)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    reports = _quorvel.run([os.path.relpath(subs)], os.path.relpath(tests), timeout=10, python=PY)
    assert outcomes(reports["ann"]) == {
        "sorts": ("passed", "[1,2,3]", None),
        "twice": ("passed", "4", None),
        "first": ("passed", "1", None),
        "second": second,
    }


UNWRITABLE = """
[meta]
name = "odd values"
file = "odd.py"
language = "python"
function = "value"
{imports}

[[cases]]
name = "plain"
args = ["plain"]
expect = "ok"

[[cases]]
name = "nan"
args = ["nan"]
expect = 0.0

[[cases]]
name = "inf"
args = ["inf"]
expect = 0.0

[[cases]]
name = "surrogate"
args = ["surrogate"]
expect = "x"

[[cases]]
name = "raises"
args = ["raises"]
expect_error = "ValueError"
"""

ODD_STUDENT = r"""
def value(kind):
    if kind == "nan":
        return float("nan")
    if kind == "inf":
        return [1.0, float("-inf")]
    if kind == "surrogate":
        return {"k\udcff": "x\udce9"}
    if kind == "raises":
        raise ValueError("bad \udcff")
    return "ok"
"""


def test_unwritable_values_cost_only_their_own_case(tmp_path):
    # The same cases in per-case mode and, through a teacher module, in chain mode.
    subs, tests = make_course(tmp_path, {
        "a.toml": UNWRITABLE.format(imports=""),
        "b.toml": UNWRITABLE.format(imports='imports = ["empty.py"]'),
    }, {"ann_odd.py": ODD_STUDENT})
    (tmp_path / "tests" / "empty.py").write_text("")
    report = _quorvel.run([subs], tests, timeout=10, python=PY)["ann"]
    per_case, chain = outcomes(report, 0), outcomes(report, 1)

    lone = ("failed", '{"k\ufffd":"x\ufffd"}', 'expected "x", got {"k\ufffd":"x\ufffd"}')
    for results in (per_case, chain):
        assert results["plain"] == ("passed", '"ok"', None)
        assert results["surrogate"] == lone
        assert results["raises"] == ("passed", "ValueError: bad \ufffd", None)

    # A bare NaN or Infinity is no JSON: the single call is unreadable, while
    # in a chain the one case fails and the others stay judged.
    assert per_case["nan"][0] == per_case["inf"][0] == "error"
    assert chain["nan"] == ("failed", *["ValueError: Out of range float values are not JSON compliant: nan"] * 2)
    assert chain["inf"] == ("failed", *["ValueError: Out of range float values are not JSON compliant: -inf"] * 2)
