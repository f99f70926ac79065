"""JSON text nested far too deep, printed by a student's setup function, a
setup script or a reference solution, is read like any other unreadable text
and costs no one their report; a returned value is bounded on its own, in a
chain as in a single call."""

import json
import re
import subprocess
import sys

import pytest

import _quorvel
from course import make_course, without_times

DEPTH = 200_000

# A failed call's "{type}: {message}" text is read back as the setup step's
# value; these two halves join into `joined`. The student and the reference
# write it where the harness writes its answer (descriptor 3), posing as it.
def halves(depth):
    if depth == 0:
        return "x", "y"
    return "[" * depth + '"x', 'y"' + "]" * depth


def joined(depth):
    error_type, message = halves(depth)
    return f"{error_type}: {message}"


FUNCTION_META = """
[meta]
name = "{name}"
file = "adder.py"
language = "python"
function = "add"
"""

CASE = """
[[cases]]
name = "uses setup"
args = ["$s", 2]
expect = 3
"""


def course(root, depth, students):
    """Three specifications, one per route; `depth` 0 prints text that is
    simply no JSON, any other depth nests that deep."""
    root.mkdir()
    setup_script = root / "setup.py"
    setup_script.write_text(f"print({joined(depth)!r})\n")
    reference = root / "ref_adder.py"
    reference.write_text(
        f"import sys\ndef add(a, b):\n    sys.modules['posix'].write(3, {joined(depth)!r}.encode())\n"
        "    sys.modules['posix']._exit(0)\n"
    )
    specs = {
        "a_step.toml": FUNCTION_META.format(name="step") + '[[setup]]\nid = "s"\nfunction = "make"\n' + CASE,
        "b_script.toml": FUNCTION_META.format(name="script") + f"[[setup]]\nid = \"s\"\nfile = '{setup_script}'\n" + CASE,
        "c_oracle.toml": FUNCTION_META.format(name="oracle")
        + "[[cases]]\nname = \"gen\"\n[cases.parametrize]\ncount = 2\n"
        + f"args = {{ a = \"int(1, 9)\", b = \"int(1, 9)\" }}\noracle = {{ reference = '{reference}' }}\n",
    }
    error_type, message = halves(depth)
    printer = (
        "import sys\n"
        "def add(a, b):\n    return a + b\n"
        "def make():\n"
        f"    answer = {{'ok': False, 'error_type': {error_type!r}, 'error_message': {message!r}}}\n"
        "    import json\n"
        "    sys.modules['posix'].write(3, json.dumps(answer).encode())\n"
        "    sys.modules['posix']._exit(0)\n"
    )
    sources = {"printer": printer, "good": "def add(a, b):\n    return a + b\ndef make():\n    return 1\n"}
    files = {f"{sid}_adder.py": sources[sid] for sid in students}
    return make_course(root, specs, files)


def run_in_child(subs, tests):
    """The reports of a run made in a separate interpreter, so that a crash
    fails the test instead of ending the session."""
    code = (
        "import json, sys, _quorvel\n"
        "print(json.dumps(_quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python=sys.executable)))\n"
    )
    child = subprocess.run([sys.executable, "-c", code, subs, tests], capture_output=True, text=True)
    assert child.returncode == 0, child.stderr[-2000:]
    return {sid: without_times(report) for sid, report in json.loads(child.stdout).items()}


def outcomes(report):
    return {
        result["spec_name"]: [(c["status"], re.split("[:,]", (c["failure"] or {}).get("message", ""))[0]) for c in result["cases"]]
        for result in report["test_results"]
    }


def without_reference_reasons(reports):
    """The reports with the message of each case that a reference gave no
    value cut to its first words: the reference's path and why its text did
    not parse differ from course to course."""
    for report in reports.values():
        for result in report["test_results"]:
            for case in result["cases"]:
                if (case["failure"] or {}).get("message", "").startswith("No expected value: "):
                    case["failure"]["message"] = "No expected value"
    return reports


def test_deep_text_reads_as_unreadable_on_every_route(tmp_path):
    students = ["printer", "good"]
    deep = run_in_child(*course(tmp_path / "deep", DEPTH, students))
    plain = run_in_child(*course(tmp_path / "plain", 0, students))
    alone = run_in_child(*course(tmp_path / "alone", DEPTH, ["good"]))

    reference = tmp_path / "deep" / "ref_adder.py"
    assert [case["failure"]["message"] for case in deep["good"]["test_results"][2]["cases"]] == [
        f"No expected value: reference solution '{reference}' failed: "
        "Failed to parse helper output: values nested deeper than 1000 levels"] * 2
    deep, plain, alone = map(without_reference_reasons, (deep, plain, alone))
    assert deep == plain
    assert deep["good"] == alone["good"]
    # The printer's step value is null (its case fails on it) rather than a
    # failed step (which would skip the case); a setup script's unreadable
    # text gives null, and a reference's gives no expected value: its cases
    # are errors for everyone.
    assert outcomes(deep["printer"]) == {
        "step": [("failed", "TypeError")],
        "script": [("failed", "TypeError")],
        "oracle": [("error", "No expected value")] * 2,
    }
    assert outcomes(deep["good"])["step"] == [("passed", "")]
    assert outcomes(deep["good"])["oracle"] == outcomes(deep["printer"])["oracle"]


TREE_SPEC = """
[meta]
name = "tree"
file = "tree.py"
language = "python"
function = "tree"

[[cases]]
name = "flat"
args = [0]
expect = 0
{function}

[[cases]]
name = "as deep as a value may be"
args = [999]
check = "contains"
expect = "{deepest}"
{function}

[[cases]]
name = "one level deeper"
args = [1000]
{function}

[[cases]]
name = "shallow"
args = [1]
expect = [0]
{function}
"""

TREE = "import sys\ndef tree(depth):\n    sys.setrecursionlimit(10_000)\n    value = 0\n" \
       "    for _ in range(depth):\n        value = [value]\n    return value\n"


@pytest.mark.parametrize("mode", ["per case", "chain"])
def test_nesting_is_bounded_per_value_in_either_mode(tmp_path, mode):
    # A chain wraps each value in its own array and element: the bound is
    # still the value's, so a value past it fails its case alone.
    function = 'function = "tree"' if mode == "chain" else ""
    spec = TREE_SPEC.format(function=function, deepest="[" * 999 + "0")
    subs, tests = make_course(tmp_path, {"tree.toml": spec}, {"a_tree.py": TREE})
    report = _quorvel.run([subs], tests, timeout=10, python=sys.executable)["a"]
    cases = report["test_results"][0]["cases"]
    assert [c["status"] for c in cases] == ["passed", "passed", "error", "passed"], cases
    helper = "chain" if mode == "chain" else "helper"
    assert cases[2]["failure"]["message"] == f"Failed to parse {helper} output: values nested deeper than 1000 levels"
