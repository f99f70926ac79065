"""Students who print without end cost neither the run's time nor its memory:
each stream of a child stops at 10 MiB, the child is killed, and the case is
an error that names the stream. Returned values are bounded as they are
written, in UTF-8."""

import sys

import _quorvel

from course import ADDER_SPEC, graded_apart, make_course, without_times

SPECS = {
    "adder.toml": ADDER_SPEC + '[[cases]]\nname = "sum"\nargs = [1, 2]\nexpect = 3\n',
    "echo.toml": '[meta]\nname = "echo"\nfile = "echo.py"\nlanguage = "python"\n\n'
                 '[[cases]]\nname = "echo"\nstdin = "hi\\n"\nexpected_stdout = "hi\\n"\n',
}
GOOD = {"adder.py": "def add(a, b):\n    return a + b\n", "echo.py": "print(input())\n"}
OUT_LOOP = "while True:\n    print('x' * 1000)\n"
ERR_LOOP = "import sys\nwhile True:\n    sys.stderr.write('e' * 1000)\n"
FLOODERS = {
    "ioout": {"echo.py": OUT_LOOP},
    "ioerr": {"echo.py": ERR_LOOP},
    "fnout": {"adder.py": "def add(a, b):\n" + "".join("    " + line + "\n" for line in OUT_LOOP.splitlines())},
    "fnerr": {"adder.py": "import sys\ndef add(a, b):\n    while True:\n        sys.stderr.write('e' * 1000)\n"},
}
MIB = 1024 * 1024
NINE_MIB = 9 * MIB


def course_files(students):
    return {f"{sid}_{name}": text for sid, files in students.items() for name, text in {**GOOD, **files}.items()}


def test_flooding_students_cost_seconds_and_megabytes(tmp_path):
    students = dict(FLOODERS, good={}, verbose={"echo.py": f"import sys\nsys.stdout.write('v' * {NINE_MIB})\n"})
    subs, tests = make_course(tmp_path, SPECS, course_files(students))
    (tmp_path / "alone").mkdir()
    alone_subs, _ = make_course(tmp_path / "alone", {}, course_files({"good": {}}))
    seen = graded_apart(alone_subs, subs, tests)

    # Without the bound each flood would run into the 10 s time limit.
    assert seen["seconds"] < 8, seen["seconds"]
    assert seen["peak_kib"] < 400 * 1024, seen["peak_kib"]
    reports = seen["reports"]
    assert without_times(reports["good"]) == without_times(seen["alone"]["good"])
    for sid, stream in [("ioout", "standard output"), ("ioerr", "standard error"),
                        ("fnout", "standard output"), ("fnerr", "standard error")]:
        flooded = [case for result in reports[sid]["test_results"] for case in result["cases"]
                   if case["status"] != "passed"]
        assert len(flooded) == 1, sid
        assert flooded[0]["status"] == "error", sid
        assert flooded[0]["failure"]["message"] == f"Output limit exceeded: more than 10 MiB on {stream}", sid

    # Under the bound the output is judged; the report keeps a part of it.
    echo = reports["verbose"]["test_results"][1]["cases"][0]
    assert echo["status"] == "failed"
    assert echo["actual"].startswith("v" * 100_000)
    assert echo["actual"].endswith("\u2026 [cut: 9,437,184 bytes in all]")


def test_returned_texts_count_their_utf8_bytes(tmp_path):
    # Two bytes per character: 6 MB in one call, 2 MiB in each of five
    # chained cases (15 MiB for the chain) fit; 5,300,000 characters fit in
    # 10 MiB but their bytes do not.
    def fn_case(name, length, expect):
        return f'\n[[cases]]\nname = "{name}"\nargs = [{length}]\nexpect = "{expect}"\n'

    fn = ADDER_SPEC.replace('"adder"', '"fn"').replace("adder.py", "text.py").replace('"add"', '"text"')
    chain = fn.replace('"fn"', '"chain"')
    specs = {"a_fn.toml": fn + fn_case("six MB", 3_000_000, "\u00e9" * 3_000_000) + fn_case("over", 5_300_000, "x"),
             "b_chain.toml": chain + "".join(fn_case(f"c{i}", MIB, "\u00e9" * MIB) + 'function = "text"\n'
                                             for i in range(5))}
    subs, tests = make_course(tmp_path, specs, {"s_text.py": "def text(n):\n    return '\\u00e9' * n\n"})
    fn_result, chain_result = _quorvel.run([subs], tests, timeout=30, python=sys.executable)["s"]["test_results"]

    six_mb, over = fn_result["cases"]
    assert six_mb["status"] == "passed", six_mb["failure"]
    assert (over["status"], over["failure"]["message"]) == (
        "error", "Output limit exceeded: more than 10 MiB on the result channel")
    assert [(case["status"], case["failure"]) for case in chain_result["cases"]] == [("passed", None)] * 5
