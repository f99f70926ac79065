"""End-to-end grading runs through run and grade on small courses."""

import contextlib
import os
import signal
import sys
import textwrap
import time

import pytest

import _quorvel
from course import ADDER_SPEC, started_grader
from course import make_course as course

PY = sys.executable

# A function specification whose one case takes the value its setup script prints.
SETUP_SPEC = """
[meta]
name = "stats"
file = "stats.py"
language = "python"
function = "total"

[[setup]]
id = "data"
file = "{script}"

[[cases]]
name = "sum"
args = ["$data"]
expect = 11
"""


def statuses(report, spec_index=0):
    return [c["status"] for c in report["test_results"][spec_index]["cases"]]


ADDER = ADDER_SPEC + """
[[cases]]
name = "ints"
args = [1, 2]
expect = 3

[[cases]]
name = "floats"
args = [0.1, 0.2]
expect = 0.3
check = { builtin = "approx", tolerance = 1e-9 }

[[cases]]
name = "bad"
args = ["a", 1]
expect_error = "TypeError"
"""

ECHO = """
[meta]
name = "echo"
file = "echo.py"
language = "python"

[[cases]]
name = "line"
stdin = "hi\\n"
expected_stdout = "HI\\n"
"""


def test_run_reports_every_student_in_byte_order(tmp_path):
    subs, tests = course(
        tmp_path,
        {"a.toml": ADDER, "b.toml": ECHO},
        {
            "B_adder.py": "def add(a, b):\n    return a + b\n",
            "B_echo.py": "print(input().upper())\n",
            "a10_adder.py": "def add(a, b):\n    return a - b\n",
            "a2_echo.py": "print(input())\n",
        },
    )
    reports = _quorvel.run([subs], tests, timeout=5, python=PY)
    assert list(reports) == ["B", "a10", "a2"]

    best = reports["B"]
    assert list(best) == ["backend_name", "final_grade", "lint_score", "student_id", "student_name", "test_results"]
    assert best["backend_name"] == "python" and best["final_grade"] is None and best["lint_score"] is None
    assert [r["spec_name"] for r in best["test_results"]] == ["adder", "echo"]
    assert statuses(best) == ["passed", "passed", "passed"]
    assert statuses(best, 1) == ["passed"]
    ints = best["test_results"][0]["cases"][0]
    assert list(ints) == ["actual", "case_name", "elapsed_ms", "expected", "failure", "status"]
    assert (ints["actual"], ints["expected"]) == ("3", "3")

    wrong = reports["a10"]["test_results"]
    assert statuses(reports["a10"]) == ["failed", "failed", "passed"]
    assert wrong[1]["cases"][0]["failure"]["message"] == "No file matching 'echo.py' found in submission"

    echo = reports["a2"]["test_results"][1]["cases"][0]
    assert echo["status"] == "failed" and echo["failure"]["message"] == "stdout mismatch"

    graded = _quorvel.grade([subs], tests, timeout=5, python=PY)
    assert [r.student_id for r in graded] == ["B", "a10", "a2"]


def test_grade_sorts_and_applies_the_policy(tmp_path):
    subs, tests = course(
        tmp_path,
        {"a.toml": ADDER},
        {"zed_adder.py": "def add(a, b):\n    return a + b\n", "amy_adder.py": "def add(a, b):\n    return 3\n"},
    )
    results = _quorvel.grade([subs], tests, timeout=5, python=PY)
    assert [r.student_id for r in results] == ["amy", "zed"]
    amy, zed = results
    assert zed.grade == 100.0
    # amy passes only the ints case: 1 of 3 on the linear curve from 60 to 100.
    assert amy.grade == (1 / 3 * 100.0) / 100 * 40.0 + 60.0
    assert amy.to_dict()["final_grade"] == amy.grade

    strict = _quorvel.grade([subs], tests, timeout=5, python=PY, policy="strict")
    assert [r.grade for r in strict] == [60.0, 100.0]
    unknown = _quorvel.grade([subs], tests, timeout=5, python=PY, policy="no-such-curve")
    assert [r.grade for r in unknown] == [1 / 3 * 100.0, 100.0]


CHAIN = """
[meta]
name = "chain"
file = "shapes.py"
language = "python"

[vars]
side = 3

[[setup]]
id = "sq"
function = "square"
args = ["$side"]

[[cases]]
name = "area"
function = "square"
args = [4]
expect = 16

[[cases]]
name = "from setup"
function = "double"
args = ["$sq"]
expect = 18
"""


def test_chain_mode_runs_cases_with_their_own_functions(tmp_path):
    subs, tests = course(
        tmp_path,
        {"chain.toml": CHAIN},
        {"s1_shapes.py": "def square(x):\n    return x * x\n\ndef double(x):\n    return 2 * x\n"},
    )
    report = _quorvel.run([subs], tests, timeout=5, python=PY)["s1"]
    cases = report["test_results"][0]["cases"]
    assert [c["status"] for c in cases] == ["passed", "passed"]
    assert cases[0]["elapsed_ms"] == cases[1]["elapsed_ms"]


def test_setup_steps_feed_cases_and_a_failing_script_skips_them(tmp_path, capfd):
    script = tmp_path / "setup_ok.py"
    script.write_text("import json\nprint(json.dumps([5, 6]))\n")
    broken = tmp_path / "setup_broken.py"
    broken.write_text("import sys\nsys.stderr.write('no data\\n')\nsys.exit(3)\n")
    spec = SETUP_SPEC
    subs, tests = course(
        tmp_path,
        {"ok.toml": spec.format(script=script), "z.toml": spec.format(script=broken).replace('"stats"', '"broken"')},
        {"s1_stats.py": "def total(xs):\n    return sum(xs)\n"},
    )
    report = _quorvel.run([subs], tests, timeout=5, python=PY)["s1"]
    ok, skipped = report["test_results"]
    assert ok["cases"][0]["status"] == "passed"
    assert skipped["cases"][0]["status"] == "error"
    assert skipped["cases"][0]["failure"] == {"details": "", "message": "Skipped: setup step failed"}
    assert skipped["cases"][0]["elapsed_ms"] == 0
    assert f"Setup script '{broken}' failed: no data\n" in capfd.readouterr().err


@pytest.mark.parametrize(
    "read, input_from_terminal",
    [("input()", True), ("open('/dev/tty').readline()", False)],
    ids=["standard input is the terminal", "standard input elsewhere, the terminal opened by name"],
)
def test_setup_script_reads_the_terminal_of_the_grading_process(tmp_path, read, input_from_terminal):
    # The grader runs in a session of its own on a new terminal, as from a
    # shell; a script may read that terminal whatever the grader's input is.
    script = tmp_path / "setup_ask.py"
    script.write_text(f"import json\nprint(json.dumps([int(x) for x in {read}.split()]))\n")
    subs, tests = course(tmp_path, {"ask.toml": SETUP_SPEC.format(script=script)},
                         {"s1_stats.py": "def total(xs):\n    return sum(xs)\n"})
    grader = "import _quorvel, sys\nprint(_quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python=sys.executable)" \
             "['s1']['test_results'][0]['cases'][0]['status'])"
    with started_grader(tmp_path, grader, subs, tests, on_terminal=True, typed=b"5 6\n",
                        input_from_terminal=input_from_terminal) as child:
        out, err = child.communicate(timeout=60)
    assert (out, child.returncode) == ("passed\n", 0), err


def test_setup_script_helper_outlives_the_script_with_or_without_a_terminal(tmp_path):
    # A setup script may start a helper for the cases; its normal end kills
    # nothing it left running, whether or not the grader reads a terminal.
    helper_pid = tmp_path / "helper.pid"
    script = tmp_path / "setup_helper.py"
    script.write_text("import subprocess\n"
                      "helper = subprocess.Popen(['sleep', '60'], stdin=subprocess.DEVNULL,\n"
                      "                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
                      f"open({str(helper_pid)!r}, 'w').write(str(helper.pid))\n"
                      "print(11)\n")
    subs, tests = course(tmp_path, {"helper.toml": SETUP_SPEC.format(script=script)},
                         {"s1_stats.py": "def total(x):\n    return x\n"})
    grader = textwrap.dedent("""
        import _quorvel, os, signal, sys
        reports = _quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python=sys.executable)
        helper = int(open(sys.argv[3]).read())
        with open(f"/proc/{helper}/stat") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        os.kill(helper, signal.SIGKILL)
        print(reports["s1"]["test_results"][0]["cases"][0]["status"], state)
        """)
    for on_terminal in (False, True):
        with started_grader(tmp_path, grader, subs, tests, str(helper_pid), on_terminal=on_terminal) as child:
            out, err = child.communicate(timeout=60)
        assert child.returncode == 0, err
        status, state = out.split()
        assert status == "passed", on_terminal
        assert state not in ("Z", "X"), f"on a terminal: {on_terminal}, helper state {state}"


# Teacher code that starts a helper and ends; the helper runs on for 20 s
# holding the command's standard output and standard error. In a session of
# its own when asked: a helper left in a command's group dies with it.
def leaving_a_helper(pid_file, new_session=False, program=("sleep", "20")):
    return ("import subprocess\n"
            f"helper = subprocess.Popen({list(program)!r}, start_new_session={new_session})\n"
            f"open({str(pid_file)!r}, 'a').write(f'{{helper.pid}}\\n')\n")


# A helper that writes to both inherited streams once its command has ended,
# as a server logs its requests, and then marks that it lived through that.
def writing_helper(marker):
    return ("sh", "-c", 'sleep 0.3 && echo serving && echo noise >&2 && touch "$0" && exec sleep 20', str(marker))


def test_helpers_of_teacher_commands_never_hold_the_run(tmp_path):
    helpers = tmp_path / "helpers.pid"
    script = tmp_path / "setup_helper.py"
    wrote = tmp_path / "wrote"
    script.write_text(leaving_a_helper(helpers) + leaving_a_helper(helpers, program=writing_helper(wrote))
                      + "print([5, 6])\n")
    checker = tmp_path / "checker.py"
    checker.write_text(leaving_a_helper(helpers, new_session=True) + "print('{\"pass\": true}')\n")
    lint = tmp_path / "lint.py"
    lint.write_text(leaving_a_helper(helpers, new_session=True) + "print('w1')\nprint('w2')\n")
    spec = SETUP_SPEC.format(script=script) + f"""
[[cases]]
name = "checked"
args = ["$data"]
check = {{ python = "{checker}" }}

[lint]
command = "{PY} {lint} {{file}}"
max_warnings = 4
"""
    # The case outlasts the writing helper's first words.
    student = "import time\ndef total(xs):\n    time.sleep(1)\n    return sum(xs)\n"
    subs, tests = course(tmp_path, {"helpers.toml": spec}, {"s1_stats.py": student})
    start = time.monotonic()
    report = _quorvel.run([subs], tests, timeout=10, python=PY)["s1"]
    elapsed = time.monotonic() - start
    pids = [int(line) for line in helpers.read_text().split()]
    running = [os.path.exists(f"/proc/{pid}") for pid in pids]
    for pid in pids:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)

    assert elapsed < 5
    assert statuses(report) == ["passed", "passed"]
    assert report["lint_score"] == 50.0
    # Helpers keep running, as before, and may write: only the wait for them is gone.
    assert running == [True] * 4
    assert wrote.exists()


def test_oracles_give_generated_cases_their_expectations(tmp_path):
    reference = tmp_path / "ref_mul.py"
    reference.write_text("def mul(a, b):\n    return a * b\n")
    spec = f"""
[meta]
name = "mul"
file = "mul.py"
language = "python"
function = "mul"

[[cases]]
name = "ref"
[cases.parametrize]
count = 4
seed = 7
args = {{ a = "int(0, 50)", b = "int(0, 50)" }}
oracle = {{ reference = "{reference}" }}

[[cases]]
name = "lua"
[cases.parametrize]
count = 3
args = {{ a = "int(0, 9)", b = "int(0, 9)" }}
oracle = {{ script = "a * b" }}
"""
    subs, tests = course(
        tmp_path,
        {"mul.toml": spec},
        {"good_mul.py": "def mul(a, b):\n    return a * b\n", "bad_mul.py": "def mul(a, b):\n    return a + b + 1\n"},
    )
    reports = _quorvel.run([subs], tests, timeout=5, python=PY)
    good = reports["good"]["test_results"][0]["cases"]
    assert len(good) == 7
    assert all(c["status"] == "passed" for c in good), good
    assert all(c["expected"] is not None for c in good)
    assert all(c["status"] == "failed" for c in reports["bad"]["test_results"][0]["cases"])


@pytest.mark.parametrize("source, reason", [
    (None, "was not found"),
    ("def power(a, b):\n    return a ** b / 0\n", "raised ZeroDivisionError: division by zero"),
])
def test_reference_without_value_makes_errors_not_verdicts_against_null(tmp_path, capfd, source, reason):
    reference = tmp_path / "powr.py"  # misspelt, or raising
    if source:
        reference.write_text(source)
    spec = f"""
[meta]
name = "power"
file = "power.py"
language = "python"
function = "power"

[[cases]]
name = "gen"
[cases.parametrize]
count = 3
args = {{ a = "int(0, 5)", b = "int(0, 3)" }}
oracle = {{ reference = "{reference}" }}
"""
    subs, tests = course(tmp_path, {"power.toml": spec}, {
        "none_power.py": "def power(a, b):\n    pass\n", "good_power.py": "def power(a, b):\n    return a ** b\n"})
    message = f"No expected value: reference solution '{reference}' {reason}"
    reports = _quorvel.run([subs], tests, timeout=5, python=PY)
    for report in reports.values():
        cases = report["test_results"][0]["cases"]
        assert [(c["status"], c["failure"]["message"]) for c in cases] == [("error", message)] * 3
    assert capfd.readouterr().err == f"[WARN] {message}\n"


@pytest.mark.parametrize("python", ["/nonexistent/bin/python3.99", ""])
def test_interpreter_that_cannot_start_is_named_in_every_case(tmp_path, python):
    chain = ADDER_SPEC.replace('"adder"', '"chain"', 1) + '[[cases]]\nname = "own"\nfunction = "add"\nargs = [1, 2]\n'
    subs, tests = course(tmp_path, {"a.toml": ADDER, "b.toml": ECHO, "c.toml": chain},
                         {"s1_adder.py": "def add(a, b):\n    return a + b\n", "s1_echo.py": "print(input())\n"})
    report = _quorvel.run([subs], tests, timeout=5, python=python)["s1"]
    messages = [case["failure"]["message"] for result in report["test_results"] for case in result["cases"]]
    assert messages == [f"Failed to spawn python '{python}': No such file or directory (os error 2)"] * 5


def test_lint_score_blends_into_the_grade(tmp_path):
    lint = tmp_path / "lint.py"
    lint.write_text("import sys\nfor n, line in enumerate(open(sys.argv[1]), 1):\n    if 'LINT-ME' in line:\n        print(n)\n")
    spec = ADDER + f'\n[lint]\ncommand = "{PY} {lint} {{file}}"\nmax_warnings = 4\n'
    subs, tests = course(
        tmp_path,
        {"a.toml": spec},
        {"s1_adder.py": "# LINT-ME\ndef add(a, b):\n    # LINT-ME\n    return a + b\n"},
    )
    report = _quorvel.run([subs], tests, timeout=5, python=PY)["s1"]
    assert report["lint_score"] == 50.0
    (result,) = _quorvel.grade([subs], tests, timeout=5, python=PY)
    w = 1 - 0.9
    assert result.grade == 100.0 * 0.9 + ((50.0 * w) / 100) * 100.0
    assert result.to_dict()["lint_score"] == 50.0


def test_misspelt_lint_script_is_said_once_per_run_and_scores_as_before(tmp_path, capfd):
    misspelt = tmp_path / "lnit.py"
    command = f"{PY} {misspelt} {{file}}"
    spec = ADDER + f'\n[lint]\ncommand = "{command}"\n'
    subs, tests = course(tmp_path, {"a.toml": spec},
                         {f"s{i}_adder.py": "def add(a, b):\n    return a + b\n" for i in range(6)})
    for _ in range(2):
        reports = _quorvel.run([subs], tests, timeout=5, python=PY)
        assert [report["lint_score"] for report in reports.values()] == [100.0] * 6
        lines = capfd.readouterr().err.splitlines()
        assert len(lines) == 1, lines
        assert lines[0].startswith(f"[WARN] Lint command '{command}' ended with exit status: 2 and printed nothing: ")
        assert "can't open file" in lines[0]


def test_timeout_zero_and_empty_submissions(tmp_path):
    subs, tests = course(tmp_path, {"a.toml": ADDER}, {})
    assert _quorvel.run([], tests, timeout=0, python=PY) == {}
    assert _quorvel.grade([subs], tests, python=PY) == []


@pytest.mark.parametrize(
    "problem, message",
    [("subs", "not a directory: "), ("tests", "not a directory: "), ("toml", "TOML parse error in ")],
)
def test_setup_failures_raise_runtime_error(tmp_path, problem, message):
    subs, tests = course(tmp_path, {"a.toml": ADDER}, {})
    if problem == "subs":
        subs = str(tmp_path / "missing")
    elif problem == "tests":
        tests = str(tmp_path / "missing")
    else:
        (tmp_path / "tests" / "b.toml").write_text("[meta\n")
    with pytest.raises(RuntimeError, match="^" + message):
        _quorvel.run([subs], tests, python=PY)
