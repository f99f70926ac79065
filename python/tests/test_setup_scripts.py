"""Setup scripts run as `python3 <file>` runs them, on a terminal or with
redirected input: the main-module idiom, `__file__`, a module beside the
script, `input()`, threads and atexit functions that print after the main
code, and tracebacks that show the script's own frames only."""

import json
import textwrap

import pytest

from course import make_course, started_grader

# Every part of the value comes from one of those features; the thread and the
# atexit function print after the main code has ended.
SCRIPT = """
import atexit, json, sys, threading, time
import beside

def later():
    time.sleep(0.2)
    sys.stdout.write('"thread": true, ')

if __name__ == "__main__":
    sys.stdout.write('{"main": ' + json.dumps([__file__, beside.VALUE, input()]) + ', ')
    threading.Thread(target=later).start()
    atexit.register(print, '"atexit": true}')
"""

FAILING = """
def load():
    raise ValueError("no scores")
load()
"""

SPEC = """
[meta]
name = "{name}"
file = "probe.py"
language = "python"
function = "same"

[[setup]]
id = "value"
file = "{script}"

[[cases]]
name = "value"
args = ["$value"]
expect = {expect}
"""

GRADER = textwrap.dedent(
    """
    import json, sys
    import _quorvel

    reports = _quorvel.run([sys.argv[1]], sys.argv[2], timeout=30, python=sys.executable)
    print(json.dumps(sorted((result["spec_name"], case["status"], case["actual"], case["failure"])
                            for report in reports.values() for result in report["test_results"]
                            for case in result["cases"])))
    """
)


@pytest.mark.parametrize("on_terminal", [True, False], ids=["input from a terminal", "input from a pipe"])
def test_setup_script_runs_as_a_plain_python_script(tmp_path, on_terminal):
    teacher = tmp_path / "teacher"
    teacher.mkdir()
    (teacher / "beside.py").write_text("VALUE = 'beside'\n")
    (teacher / "setup.py").write_text(SCRIPT)
    (teacher / "failing.py").write_text(FAILING)
    # A buffered read of a pipe takes all of it: one student, one line, there.
    students = 3 if on_terminal else 1
    # Paths from the grader's working directory, as a course writes them.
    expect = f'{{ main = ["{teacher / "setup.py"}", "beside", "typed"], thread = true, atexit = true }}'
    specs = {"a.toml": SPEC.format(name="features", script="teacher/setup.py", expect=expect),
             "b.toml": SPEC.format(name="failing", script="teacher/failing.py", expect=1)}
    subs, tests = make_course(tmp_path, specs, {f"s{i}_probe.py": "def same(value):\n    return value\n"
                                                for i in range(students)})
    typed = "typed\n" * students
    with started_grader(tmp_path, GRADER, subs, tests, on_terminal=on_terminal,
                        typed=typed.encode() if on_terminal else b"", piped_input=not on_terminal) as child:
        out, err = child.communicate(input=None if on_terminal else typed, timeout=120)
    assert child.returncode == 0, err
    outcomes = json.loads(out)

    value = {"main": [str(teacher / "setup.py"), "beside", "typed"], "thread": True, "atexit": True}
    assert [(name, status, json.loads(actual)) for name, status, actual, _ in outcomes[students:]] \
        == [("features", "passed", value)] * students, err
    assert [status for _, status, _, _ in outcomes[:students]] == ["error"] * students
    # The traceback is the script's own, as python3 prints it.
    traceback = (f"Setup script 'teacher/failing.py' failed: Traceback (most recent call last):\n"
                 f'  File "{teacher / "failing.py"}", line 4, in <module>\n')
    assert err.count(traceback) == students, err
    assert "<string>" not in err
