"""A grading script that sets a locale whose numbers have a decimal comma gets
the same verdicts, values and messages as in the "C" locale, and keeps its
locale: every kind of check, in single calls and chains, reference values,
generated floats and a specification's own floats."""

import json
import shutil
import subprocess
import sys

import pytest

from course import make_course, without_times

# Each case names its function in a chain; `{function}` is left for that line.
CASES = """
[[cases]]
name = "exact"
args = [2.5]
expect = 2.5
{function}

[[cases]]
name = "sorted"
args = [[0.5, 1.25, 2.5]]
check = "sorted"
{function}

[[cases]]
name = "lua"
args = [2.5]
expect = 2.5
check = {{ script = "result == 2.5 and tostring(result) == '2.5' and tonumber('0.5') == 0.5" }}
{function}

[[cases]]
name = "python checker"
args = [2.5]
check = {{ python = "{checker}" }}
{function}

[[cases]]
name = "approx"
args = [0.125]
expect = 0.25
check = {{ builtin = "approx", tolerance = 0.5 }}
{function}

[[cases]]
name = "generated"
[cases.parametrize]
count = 3
seed = 7
args = {{ x = "float(0.25, 0.75)" }}
oracle = {{ reference = "{reference}" }}
"""

META = """
[meta]
name = "{name}"
file = "same.py"
language = "python"
function = "same"
"""

CHECKER = "import json, sys\nresult = json.load(sys.stdin)['result']\nprint(json.dumps({'pass': result == 2.5}))\n"

STUDENTS = {
    "good_same.py": "def same(x):\n    return x\n",
    "off_same.py": "def same(x):\n    return x[::-1] if isinstance(x, list) else x + 1.0\n",
}

# The grading script: its locale set first, as a host's would be.
RUN = """
import json, locale, sys
locale.setlocale(locale.LC_ALL, sys.argv[4])
import _quorvel
spec = _quorvel.load_spec(sys.argv[3])
reports = _quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python=sys.executable)
print(json.dumps({"cases": spec.num_cases, "reports": reports, "point": locale.localeconv()["decimal_point"]}))
"""


@pytest.fixture(scope="module")
def locales(tmp_path_factory):
    """LOCPATH for a de_DE.UTF-8 and a de_DE.ISO-8859-1 compiled for these tests."""
    if shutil.which("localedef") is None:
        pytest.skip("no localedef")
    path = tmp_path_factory.mktemp("locales")
    for charset in ("UTF-8", "ISO-8859-1"):
        subprocess.run(["localedef", "-i", "de_DE", "-f", charset, str(path / f"de_DE.{charset}")], check=True,
                       capture_output=True)
    return str(path)


def course(root):
    tests_extra = root / "extra"
    tests_extra.mkdir(parents=True)
    checker = tests_extra / "checker.py"
    checker.write_text(CHECKER)
    reference = tests_extra / "reference_same.py"
    reference.write_text(STUDENTS["good_same.py"])
    specs = {
        f"{name}.toml": META.format(name=name) + CASES.format(function=function, checker=checker, reference=reference)
        for name, function in (("a_single", ""), ("b_chain", 'function = "same"'))
    }
    return make_course(root, specs, STUDENTS)


def graded(subs, tests, locale_name, locpath):
    env = {"PATH": "/usr/bin:/bin", "LOCPATH": locpath}
    child = subprocess.run([sys.executable, "-c", RUN, subs, tests, f"{tests}/a_single.toml", locale_name],
                           capture_output=True, text=True, env=env, timeout=120)
    assert child.returncode == 0, child.stderr[-2000:]
    return json.loads(child.stdout)


def test_decimal_comma_host_grades_as_the_c_locale(tmp_path, locales):
    subs, tests = course(tmp_path)
    comma = graded(subs, tests, "de_DE.UTF-8", locales)
    plain = graded(subs, tests, "C", locales)

    assert comma["point"] == ","  # the host's locale is its own after the call
    assert comma["cases"] == 6
    assert {s: without_times(r) for s, r in comma["reports"].items()} == {
        s: without_times(r) for s, r in plain["reports"].items()}

    for result in comma["reports"]["good"]["test_results"]:
        cases = result["cases"]
        assert [c["status"] for c in cases] == ["passed"] * 8, (result["spec_name"], cases)
        generated = [float(c["expected"]) for c in cases[5:]]
        assert all(0.25 <= x <= 0.75 for x in generated) and all("." in c["expected"] for c in cases[5:])
    for result in comma["reports"]["off"]["test_results"]:
        cases = result["cases"]
        assert [c["status"] for c in cases] == ["failed"] * 8
        assert cases[0]["failure"]["message"] == "expected 2.5, got 3.5"
        assert cases[1]["actual"] == "[2.5,1.25,0.5]"
        assert cases[4]["failure"]["message"] == "expected 0.25 \u00b1 0.5, got 1.125 (diff: 0.875)"


# A host whose signal handler reads numbers by its own locale while a run is
# under way: the handler is the host's code and runs in the host's locale.
HANDLER_DURING_RUN = """
import json, locale, signal, sys
locale.setlocale(locale.LC_ALL, sys.argv[3])
import _quorvel
seen = []
signal.signal(signal.SIGALRM, lambda *_: seen.append(locale.atof("2,5")))
signal.setitimer(signal.ITIMER_REAL, 0.02, 0.02)
_quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python=sys.executable)
signal.setitimer(signal.ITIMER_REAL, 0)
print(json.dumps(sorted(set(seen))))
"""


def test_host_signal_handler_keeps_its_locale_during_a_run(tmp_path, locales):
    subs, tests = course(tmp_path)
    env = {"PATH": "/usr/bin:/bin", "LOCPATH": locales}
    child = subprocess.run([sys.executable, "-c", HANDLER_DURING_RUN, subs, tests, "de_DE.UTF-8"],
                           capture_output=True, text=True, env=env, timeout=120)
    assert child.returncode == 0, child.stderr[-2000:]
    assert json.loads(child.stdout) == [2.5]


# A host in a locale of another character set and language: Lua's character
# classes and the engine's error texts are those of any other host.
LETTERS_SPEC = """
[meta]
name = "letters"
file = "word.py"
language = "python"
function = "word"

[[cases]]
name = "not a plain letter"
args = []
check = { script = "result:match('^%a+$') == nil" }
"""

LETTERS_RUN = """
import json, locale, sys
locale.setlocale(locale.LC_ALL, sys.argv[3])
import _quorvel
graded = _quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python=sys.executable)
unstarted = _quorvel.run([sys.argv[1]], sys.argv[2], timeout=10, python="/nonexistent/python9")
print(json.dumps([report["student"]["test_results"][0]["cases"][0] for report in (graded, unstarted)]))
"""


def test_host_character_set_and_language_change_no_verdict_or_message(tmp_path, locales):
    subs, tests = make_course(tmp_path, {"letters.toml": LETTERS_SPEC},
                              {"student_word.py": "def word():\n    return '\u00ea'\n"})
    env = {"PATH": "/usr/bin:/bin", "LOCPATH": locales}
    seen = {}
    for locale_name in ("C", "de_DE.ISO-8859-1"):
        child = subprocess.run([sys.executable, "-c", LETTERS_RUN, subs, tests, locale_name],
                               capture_output=True, text=True, env=env, timeout=120)
        assert child.returncode == 0, child.stderr[-2000:]
        seen[locale_name] = [{key: case[key] for key in ("status", "failure")} for case in json.loads(child.stdout)]
    assert seen["de_DE.ISO-8859-1"] == seen["C"]
    graded, unstarted = seen["C"]
    assert graded["status"] == "passed"
    assert "No such file or directory" in unstarted["failure"]["message"]
