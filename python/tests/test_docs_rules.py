"""The teachers' reference, docs/test-specification.md, against the module:
every row of its tables of examples is tried. The submissions folders on
`discover`; the `meta.file` examples, the functions found by similar names,
the `meta.imports` entries, the checker functions and the student files that
do not compile on `run`; the faulty files on `load_spec`."""

import json
import os
import re
import sys
import zipfile

import pytest

import _quorvel
from course import make_course
from docs_tables import markdown_table

from test_docs_reference import PAGE

FOLDER_HEADER = "| in the submissions folder | archive entries | student | file found |"
FILE_HEADER = "| `meta.file` | `meta.function` | the student's files | file tested |"


def table(header):
    """The rows of the page's table under `header`, each a list of cells."""
    return markdown_table(PAGE, header)


def names(cell):
    """The names in backticks of one cell, in order."""
    return re.findall(r"`([^`]*)`", cell)


@pytest.mark.parametrize("entry,archived,student,found", table(FOLDER_HEADER), ids=lambda cell: cell or "-")
def test_folder_examples_give_what_discover_gives(tmp_path, entry, archived, student, found):
    [name] = names(entry)
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    if archived:
        with zipfile.ZipFile(path, "w") as archive:
            for inner in names(archived):
                archive.writestr(inner, "print(1)\n")
    else:
        path.write_text("print(1)\n")
    discovered = _quorvel.discover([str(tmp_path)])
    if student == "none":
        assert discovered == {}
    else:
        [sid] = names(student)
        [found_path] = names(found)
        assert discovered == {sid: [os.path.join(str(tmp_path), found_path)]}


@pytest.mark.parametrize("hint,function,files,tested", table(FILE_HEADER), ids=lambda cell: cell or "-")
def test_file_examples_give_what_run_tests(tmp_path, hint, function, files, tested):
    [file] = names(hint)
    function = (names(function) or [None])[0]
    spec = f'[meta]\nname = "n"\nfile = "{file}"\nlanguage = "python"\n'
    student_files = {}
    # Each file gives its own name, as the function (with or without a
    # `def` in its text) or as its output.
    for item in files.split(", "):
        name = names(item)[0]
        if function is None:
            student_files[name] = f"print({name!r})\n"
        elif "(defines" in item:
            student_files[name] = f"def {function}():\n    return {name!r}\n"
        else:
            student_files[name] = f"{function} = lambda: {name!r}\n"
    expected = (names(tested) or ["none"])[0]
    if function is None:
        spec += f'[[cases]]\nname = "c"\nexpected_stdout = "{expected}\\n"\n'
    else:
        spec += f'function = "{function}"\n[[cases]]\nname = "c"\nargs = []\nexpect = "{expected}"\n'
    subs, tests = make_course(tmp_path, {"n.toml": spec}, student_files)
    [report] = _quorvel.run([subs], tests, timeout=10, python=sys.executable).values()
    [case] = report["test_results"][0]["cases"]
    if tested == "none":
        assert case["failure"]["message"] == f"No file matching '{file}' found in submission"
    else:
        assert case["status"] == "passed", case


TOML_ERROR_HEADER = "| the file, on one line | line, column | problem |"
FUNCTION_HEADER = "| `meta.function` | the student's file defines | `args` | the case calls |"
IMPORTS_HEADER = "| `meta.imports` | the teacher's file | the cases |"
CHECKER_HEADER = "| case's `function` | `args` | `expect` | `check` | status | message |"
SYNTAX_HEADER = "| the cases | every case's status | its message |"

META = '[meta]\nname = "n"\nfile = "f.py"\nlanguage = "python"\n'


def run_course(tmp_path, specs, student_files, tests_files=None):
    """The case results of student amy, one list per specification, run from
    tmp_path with the tests folder given as "tests"; `tests_files` (path to
    text) go into it too."""
    make_course(tmp_path, specs, student_files)
    for name, text in (tests_files or {}).items():
        path = tmp_path / "tests" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        reports = _quorvel.run(["subs"], "tests", timeout=10, python=sys.executable)
    finally:
        os.chdir(cwd)
    return [result["cases"] for result in reports["amy"]["test_results"]]


def run_one(tmp_path, spec, student_files, tests_files=None):
    """The case results of student amy on the one specification `spec`."""
    [cases] = run_course(tmp_path, {"n.toml": spec}, student_files, tests_files)
    return cases


@pytest.mark.parametrize("file,place,problem", table(TOML_ERROR_HEADER), ids=lambda cell: cell[:30])
def test_toml_errors_give_a_place_where_the_fault_has_one(tmp_path, file, place, problem):
    [text] = names(file)
    path = tmp_path / "spec.toml"
    path.write_text(text + "\n")
    with pytest.raises(ValueError) as refused:
        _quorvel.load_spec(str(path))
    report = str(refused.value)
    if place == "none":
        assert report == problem + "\n"
    else:
        line, column = place.split(", ")
        assert report.startswith(f"TOML parse error at line {line}, column {column}\n{line} | {text}\n")
        assert report.endswith("\n" + problem + "\n")


@pytest.mark.parametrize("function,defines,args,called", table(FUNCTION_HEADER), ids=lambda cell: cell or "-")
def test_function_is_found_by_a_similar_name(tmp_path, function, defines, args, called):
    [function], [args] = names(function), names(args)
    # Each function returns its own name, so the result names the one called.
    student = "".join(f"def {signature}:\n    return {signature.partition('(')[0]!r}\n\n"
                      for signature in names(defines))
    [case] = run_one(tmp_path, f'{META}function = "{function}"\n[[cases]]\nname = "c"\nargs = {args}\n',
                     {"amy_f.py": student})
    if called == "none":
        assert (case["status"], case["actual"]) == ("failed", f"AttributeError: Function '{function}' not found")
    else:
        assert case["actual"] == json.dumps(names(called)[0])


@pytest.mark.parametrize("imports,teacher_file,outcome", table(IMPORTS_HEADER), ids=lambda cell: cell or "-")
def test_imports_are_file_paths_from_the_specification_s_folder(tmp_path, imports, teacher_file, outcome):
    [imports], [teacher_file] = names(imports), names(teacher_file)
    spec = f'{META}imports = {imports}\n[[cases]]\nname = "c"\nfunction = "echo"\nargs = ["$answer"]\nexpect = 42\n'
    [case] = run_one(tmp_path, spec, {"amy_f.py": "def echo(x):\n    return x\n"},
                     {teacher_file.removeprefix("tests/"): "answer = 42\n"})
    if outcome == "run":
        assert case["status"] == "passed", case
    else:
        assert (case["status"], case["failure"]["message"]) == ("error", names(outcome)[0])


def test_checker_functions_judge_as_the_table_shows(tmp_path):
    module = re.search(r"^`checks.py`:\n\n```python\n(.*?)```", PAGE, re.S | re.M).group(1)
    rows = table(CHECKER_HEADER)
    # The chain, and beside it each case alone as the built-in exact check
    # judges it, for the rows whose message is that check's.
    chain, exact = META + 'imports = ["checks.py"]\n', META + 'function = "area"\n'
    for index, (function, args, expect, check, _, _) in enumerate(rows):
        [function], [args], [expect] = names(function), names(args), names(expect)
        case = f'[[cases]]\nname = "{index}"\nargs = {args}\nexpect = {expect}\n'
        chain += case + f'function = "{function}"\n' + (f"check = {names(check)[0]}\n" if check else "")
        exact += case
    student = "def area(r):\n    return 3.14159 * r * r\n\ndef perimeter(r):\n    return 6.28318 * r\n"
    chained, alone = run_course(tmp_path, {"a.toml": chain, "b.toml": exact}, {"amy_f.py": student},
                                {"checks.py": module})
    for case, exact_case, (*_, status, message) in zip(chained, alone, rows):
        assert case["status"] == names(status)[0], case
        if not message:
            assert case["failure"] is None
        elif message == "that of `exact`":
            assert case["failure"] == exact_case["failure"]
        else:
            assert case["failure"]["message"] == names(message)[0]


@pytest.mark.parametrize("cases,status,message", table(SYNTAX_HEADER), ids=lambda cell: cell[:20])
def test_a_file_that_does_not_compile_by_kind_of_case(tmp_path, cases, status, message):
    function_cases = cases.startswith("function")
    if cases.startswith("chain"):
        spec = f'{META}[[cases]]\nname = "c"\nfunction = "area"\nargs = [1]\nexpect = 3\n'
    elif function_cases:
        spec = f'{META}function = "area"\n[[cases]]\nname = "c"\nargs = [1]\nexpect = 3\n' \
               f'[[cases]]\nname = "expected"\nargs = [1]\nexpect_error = "SyntaxError"\n'
    else:
        spec = f'{META}[[cases]]\nname = "c"\nexpected_stdout = "3\\n"\n'
    [student] = re.findall(r"A student's file `([^`]+)`", PAGE)
    first, *expecting = run_one(tmp_path, spec, {"amy_f.py": student + "\n"})
    [status], [message] = names(status), names(message)
    assert first["status"] == status
    assert first["failure"]["message"].startswith(message.removesuffix("…"))
    if message.endswith("…"):
        assert student in first["failure"]["message"]  # the compiler's report
    # As with any error a call raises, one that expects it passes.
    assert [case["status"] for case in expecting] == (["passed"] if function_cases else [])


@pytest.mark.parametrize("chain", [False, True], ids=["single calls", "chain"])
def test_non_finite_floats_never_pass_and_nesting_stops_at_999(tmp_path, chain):
    function = '\nfunction = "f"' if chain else ""
    cases = "".join(f'\n[[cases]]\nname = "{name}"\nargs = [{arg}]{function}\n'
                    for name, arg in (("inf", '"inf"'), ("nan", '"nan"'), ("999", 999), ("1000", 1000)))
    meta = META + ("" if chain else 'function = "f"\n')
    student = ("import sys\nsys.setrecursionlimit(10000)\n"
               "def f(x):\n"
               "    if isinstance(x, str):\n        return float(x)\n"
               "    value = None\n    for _ in range(x):\n        value = [value]\n    return value\n")
    got = {case["case_name"]: case for case in run_one(tmp_path, meta + cases, {"amy_f.py": student})}
    for name in ("inf", "nan"):
        if chain:
            assert got[name]["status"] == "failed" and "ValueError" in got[name]["failure"]["message"], got[name]
        else:
            assert got[name]["status"] == "error"
            assert got[name]["failure"]["message"].startswith("Failed to parse helper output")
    # 999 levels are read and judged (against no `expect`: failed); 1000 are not read.
    assert got["999"]["status"] == "failed"
    assert got["1000"]["status"] == "error"
    assert "values nested deeper than 1000 levels" in got["1000"]["failure"]["message"]
