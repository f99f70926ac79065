"""The teachers' reference, docs/test-specification.md, against discovery and
file choice: every row of its table of submissions folders is tried on
`discover`, and every row of its table of `meta.file` examples on `run`."""

import os
import re
import sys
import zipfile

import pytest

import _quorvel
from course import make_course

from test_docs_reference import PAGE

FOLDER_HEADER = "| in the submissions folder | archive entries | student | file found |"
FILE_HEADER = "| `meta.file` | `meta.function` | the student's files | file tested |"


def table(header):
    """The rows of the page's table under `header`, each a list of cells."""
    lines = PAGE.splitlines()
    start = lines.index(header) + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    assert rows, header
    return rows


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
