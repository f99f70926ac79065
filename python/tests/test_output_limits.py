"""Students who print without end cost neither the run's time nor its memory:
each stream of a child stops at 10 MiB, the child is killed, and the case is
an error that names the stream."""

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
NINE_MIB = 9 * 1024 * 1024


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
