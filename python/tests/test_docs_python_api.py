"""The reference of the Python interface, docs/python-api.md, against the
module: its course is written to disk and its interactive examples run there
as doctests; its tables of signatures, attributes, report keys, statuses,
exception messages and grading policies are checked against what the module
does. The README's example runs too."""

import builtins
import doctest
import inspect
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import _quorvel
from course import make_course
from docs_tables import markdown_table

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = (ROOT / "docs" / "python-api.md").read_text(encoding="utf-8")
README = (ROOT / "README.md").read_text(encoding="utf-8")


def table(header, text=PAGE):
    """The rows of the table under `header`, each a list of cells."""
    return markdown_table(text, header)


def section(title):
    """The text of the page's section headed `title`, up to the next heading
    of its level or above."""
    match = re.search(rf"^(#+) {re.escape(title)}\n", PAGE, re.M)
    assert match, title
    level = len(match.group(1))
    end = re.compile(rf"^#{{1,{level}}} ", re.M).search(PAGE, match.end())
    return PAGE[match.end():end.start() if end else len(PAGE)]


def quoted(cell):
    return re.findall(r"`([^`]*)`", cell)


@pytest.fixture(scope="module")
def examples(tmp_path_factory):
    """The page's course on disk and its examples run there, in order, in one
    namespace: the namespace, after every example has passed."""
    course = tmp_path_factory.mktemp("course")
    files = re.findall(r"^`([^`\n]+/[^`\n]+)`:\n\n```\w*\n(.*?)```", PAGE, re.S | re.M)
    assert len(files) == 5
    for name, text in files:
        path = course / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")

    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    namespace = {}
    report = []
    cwd = os.getcwd()
    os.chdir(course)
    try:
        for match in re.finditer(r"```pycon\n(.*?)```", PAGE, re.S):
            line = PAGE.count("\n", 0, match.start()) + 1
            test = parser.get_doctest(match.group(1), namespace, f"python-api.md:{line}", "python-api.md", line)
            runner.run(test, out=report.append, clear_globs=False)
            namespace = test.globs  # a copy, which the next example goes on from
    finally:
        os.chdir(cwd)
    outcome = runner.summarize(verbose=False)
    assert outcome.attempted > 20
    assert outcome.failed == 0, "".join(report)
    return namespace


def test_examples_run_as_the_page_shows(examples):
    assert examples["reports"] and examples["results"]


def test_signatures_are_the_module_s_own():
    for name in ["run", "grade", "discover", "load_spec"]:
        signature = f"`{name}{inspect.signature(getattr(_quorvel, name))}`"
        assert f"## {name}\n\n{signature}\n" in PAGE, signature


def test_parameter_tables_give_the_signature_s_defaults():
    signature = inspect.signature(_quorvel.run).parameters
    rows = table("| parameter | type | default | meaning |")
    assert [quoted(row[0])[0] for row in rows] == list(signature)
    for row in rows:
        default = signature[quoted(row[0])[0]].default
        assert row[2] == ("required" if default is inspect.Parameter.empty else f"`{default!r}`")
    policy = inspect.signature(_quorvel.grade).parameters["policy"].default
    assert f"| `{policy!r}` (the default) |" in PAGE


@pytest.mark.parametrize("cls,place", [(_quorvel.StudentResult, "## StudentResult"),
                                       (_quorvel.TestSpec, "`TestSpec`'s attributes")],
                         ids=["StudentResult", "TestSpec"])
def test_attribute_tables_list_every_attribute(cls, place):
    attributes = [name for name, value in vars(cls).items() if inspect.isgetsetdescriptor(value)]
    rows = table("| attribute | type | value |", PAGE[PAGE.index(place):])
    assert [quoted(row[0])[0] for row in rows] == attributes


def test_report_tables_list_every_key_of_every_level(examples):
    text = section("The report")
    report = examples["reports"]["bob"]
    case = report["test_results"][0]["cases"][1]
    for title, value in [("The report:", report), ("A test result:", report["test_results"][0]),
                         ("A case result:", case)]:
        rows = table("| key | type | value |", text[text.index(title):])
        assert [quoted(row[0])[0] for row in rows] == list(value), title
    # The failure's keys are shown in its row of the case table.
    assert "{" + ", ".join(f"'{key}': …" for key in case["failure"]) + "}" in text
    graded = examples["results"][1].to_dict()
    assert list(graded) == list(report) and graded["final_grade"] == examples["results"][1].grade


def test_status_table_lists_the_statuses_the_examples_show(examples):
    rows = table("| status | the case… | `failure['message']`, for example |")
    listed = [quoted(row[0])[0].strip("'") for row in rows]
    seen = {case["status"] for report in examples["reports"].values()
            for result in report["test_results"] for case in result["cases"]}
    assert sorted(listed) == sorted(seen) == ["error", "failed", "passed", "timeout"]


# Calls that give each wrong-argument message the exception table quotes.
WRONG_ARGUMENTS = [
    lambda: _quorvel.run([], "tests", timeout=2.5),
    lambda: _quorvel.discover("submissions"),
    lambda: _quorvel.discover({"submissions"}),
    lambda: _quorvel.run([pathlib.Path("submissions")], "tests"),
    lambda: _quorvel.run([], pathlib.Path("tests")),
]


def test_exception_table_quotes_messages_the_module_gives():
    rows = {quoted(row[0])[0]: row for row in table("| exception | raised by | when |")}
    given = []
    for call in WRONG_ARGUMENTS:
        with pytest.raises(TypeError) as raised:
            call()
        given.append(str(raised.value))
    assert [text for text in quoted(rows["TypeError"][2]) if ": " in text] == given
    # Every exception the page names is a built-in exception class.
    for name in rows:
        assert issubclass(getattr(builtins, name), BaseException), name


def test_grades_of_the_policy_table(tmp_path):
    spec = """
[meta]
name = "adder"
file = "adder.py"
language = "python"
function = "add"
""" + "".join(f'[[cases]]\nname = "{a} and {b}"\nargs = [{a}, {b}]\nexpect = {a + b}\n'
              for a, b in [(1, 2), (2, 2), (3, 4), (9, 9)])
    # The last case fails: 3 of 4 pass.
    student = {"amy_adder.py": "def add(a, b):\n    return a + b if a < 9 else 0\n"}
    # One warning of at most two: a lint score of 50.
    lint = '[lint]\ncommand = "echo one-warning"\nmax_warnings = 2\n'
    courses = []
    for name, text in [("plain", spec), ("lint", spec + lint)]:
        (tmp_path / name).mkdir()
        courses.append(make_course(tmp_path / name, {"a.toml": text}, student))
    for row in table("| `policy` | no lint | lint score 50 |"):
        policy = quoted(row[0])[0].strip("'")
        for (subs, tests), shown in zip(courses, row[1:]):
            [result] = _quorvel.grade([subs], tests, policy=policy, python=sys.executable)
            assert (result.passed, result.total) == (3, 4)
            assert result.grade == pytest.approx(float(shown), abs=0.005), (policy, tests)


def test_grade_without_specifications_is_zero(tmp_path):
    # Where the examples' dave, whose files match no specification, gets 60.
    subs, tests = make_course(tmp_path, {}, {"amy_adder.py": "def add(a, b):\n    return a + b\n"})
    [result] = _quorvel.grade([subs], tests, python=sys.executable)
    assert result.grade == 0.0 and result.total == 0


def test_readme_example_grades_the_example_course(tmp_path):
    # A copy of the examples: the course names its files from the
    # repository root, and unpacking its archive writes beside it.
    shutil.copytree(ROOT / "examples", tmp_path / "examples",
                    ignore=shutil.ignore_patterns(".quorvel_extracted", "report.json"))
    [example] = re.findall(r"```python\n(.*?)```", README, re.S)
    program = example + (
        "\nimport json\n"
        "print(json.dumps({'reports': list(reports), 'files': list(files), 'spec': spec.name}))\n")
    finished = subprocess.run([sys.executable, "-c", program], cwd=tmp_path, capture_output=True, text=True,
                              timeout=300)
    assert finished.returncode == 0, finished.stderr
    *lines, summary = finished.stdout.splitlines()
    summary = json.loads(summary)
    students = ["alice", "bob", "carol", "dave", "erin", "frank"]
    assert summary["reports"] == summary["files"] == students
    assert [line.split()[0] for line in lines] == students
    assert summary["spec"] == "sorting"
