"""The engine's own start of both harnesses under every interpreter: compiled
once for the run by that interpreter and loaded from standard input, with the
payload behind the code."""
import _quorvel

# The outermost frame is the short loader's when the compiled form runs; the
# whole harness text has far more names.
STUDENT = """\
import sys

def loaded():
    frame = sys._getframe()
    while frame.f_back is not None:
        frame = frame.f_back
    names = frame.f_code.co_names
    return "loads" in names and len(names) < 10

def add(a, b):
    return a + b
"""

META = '[meta]\nname = "{name}"\nfile = "main.py"\nlanguage = "python"\nfunction = "{function}"\n'
CASE = '[[cases]]\nname = "{name}"\nargs = {args}\nexpect = {expect}\n'
SPECS = {
    "a_per_case.toml": META.format(name="per-case", function="loaded") + CASE.format(name="l", args=[], expect="true"),
    "b_chain.toml": META.format(name="chain", function="add") + CASE.format(name="a", args=[1, 2], expect=3)
    + 'function = "add"\n' + CASE.format(name="l", args=[], expect="true") + 'function = "loaded"\n',
}


def test_both_harnesses_run_compiled(tmp_path, python):
    tests, subs = tmp_path / "tests", tmp_path / "subs"
    tests.mkdir()
    subs.mkdir()
    for name, text in SPECS.items():
        (tests / name).write_text(text)
    (subs / "s1_main.py").write_text(STUDENT)
    report = _quorvel.run([str(subs)], str(tests), timeout=30, python=python)["s1"]
    outcomes = [(c["case_name"], c["status"], c["failure"]) for r in report["test_results"] for c in r["cases"]]
    assert outcomes == [("l", "passed", None), ("a", "passed", None), ("l", "passed", None)]
