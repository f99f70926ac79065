import pytest

from harness_runner import result_line


def case(name, function, args=(), **extra):
    return dict(name=name, function=function, args=list(args), **extra)


def plain(name, value, type_name):
    return {"ok": True, "name": name, "value": value, "type": type_name}


def checked(name, ok, value, type_name, message):
    return {"ok": ok, "name": name, "value": value, "type": type_name, "checked": True, "message": message}


def call_failed(name, error_type, message):
    return {"ok": False, "name": name, "error_type": error_type, "error_message": message}


def setup_failed(where, error_type, message):
    return {"setup_failed": True, "id": where, "error_type": error_type, "error_message": message}


STUDENT = """\
def add(a, b):
    return a + b
def echo(x):
    return x
def push(board, item):
    board.append(item)
    return len(board)
def new_board():
    return []
"""

TEACHER = """\
N = 3
def is_valid(x):
    return x > 0
class Box:
    def __str__(self):
        return "Box"
"""


def test_teacher_names_and_vars_fill_the_context(run_chain):
    proc = run_chain(
        STUDENT,
        [case("n", "echo", ["$N"]), case("m", "echo", ["$M"]), case("fn", "echo", [["$is_valid"]]),
         case("box", "echo", [{"$N": "$Box"}]), case("unknown", "echo", ["$nothing"])],
        teacher={"teacher.py": TEACHER}, vars={"N": 10, "M": [1, 2]})
    results = result_line(proc)
    assert results[0] == plain("n", 10, "int")
    assert results[1] == plain("m", [1, 2], "list")
    assert results[2]["value"][0].startswith("<function is_valid")
    assert results[3]["value"] == {"$N": "<class 'teacher_mod.Box'>"}
    assert results[4] == plain("unknown", "$nothing", "str")


CHECKERS = """\
@checker
def check_add(result, expected):
    return result == expected, "add says no"

@checker("total")
def anything(result, expected, N):
    return result == N, ""

@checker
def validate(result, expected):
    return True, None

@checker
def check_echo(result, expected):
    return False, "first registration"

@checker
def check_echo(result, expected, M):
    return True, "unused"

def by_name(result, expected, N):
    return result > N, "too small"

def boolean_only(result, expected):
    return True

def raises(result, expected):
    raise KeyError("k")

def wrong_kind(result, expected):
    return True, {1, 2}

falsy = 0
"""

CHECKER_CASES = [
    (case("bare", "add", [1, 2], expected=3), checked("bare", True, 3, "int", "add says no")),
    (case("bare-fails", "add", [1, 2], expected=4), checked("bare-fails", False, 3, "int", "add says no")),
    (case("named", "total", [3]), checked("named", True, 3, "int", "")),
    (case("no-prefix", "validate", [0]), checked("no-prefix", True, 0, "int", "")),
    (case("replaced", "echo", [1]), checked("replaced", False, 1, "int",
                                            "Checker dependency 'M' not found in context")),
    (case("fuzzy-name-is-not-the-target", "ad", [1, 2]), plain("fuzzy-name-is-not-the-target", 3, "int")),
    (case("ctx-function", "add", [2, 2], check_function="by_name"),
     checked("ctx-function", True, 4, "int", "too small")),
    (case("registered-by-name", "echo", [3], check_function="total"),
     checked("registered-by-name", True, 3, "int", "")),
    (case("ctx-function-fails", "add", [1, 1], check_function="by_name"),
     checked("ctx-function-fails", False, 2, "int", "too small")),
    (case("missing-check-function", "add", [1, 1], check_function="nowhere"),
     plain("missing-check-function", 2, "int")),
    (case("falsy-ctx-value", "add", [1, 1], check_function="falsy"), plain("falsy-ctx-value", 2, "int")),
    (case("bare-bool", "add", [1, 1], check_function="boolean_only"),
     checked("bare-bool", False, 2, "int",
             "Checker error: TypeError: cannot unpack non-iterable bool object")),
    (case("raises", "add", [1, 1], check_function="raises"),
     checked("raises", False, 2, "int", "Checker error: KeyError: 'k'")),
    (case("not-callable", "add", [1, 1], check_function="N"),
     checked("not-callable", False, 2, "int", "Checker error: TypeError: 3 is not a callable object")),
    (case("unwritable-message", "add", [1, 1], check_function="wrong_kind"),
     checked("unwritable-message", False, 2, "int",
             "Checker error: TypeError: Object of type set is not JSON serializable")),
]


def test_checker_functions(run_chain):
    cases = [c for c, _ in CHECKER_CASES]
    results = result_line(run_chain(STUDENT + "def total(x):\n    return x\n", cases,
                                    teacher={"checks.py": CHECKERS}, vars={"N": 3}))
    assert results == [want for _, want in CHECKER_CASES]


def test_checker_receives_live_value_and_expected(run_chain):
    teacher = """\
        @checker
        def check_make(result, expected, Shape):
            return isinstance(result, Shape) and expected is None, "no"
        """
    student = "class Shape:\n    pass\ndef make():\n    return Shape()\ndef shape_class():\n    return Shape\n"
    results = result_line(run_chain(student, [case("live", "make")], teacher={"t.py": teacher},
                                    setup=[{"id": "Shape", "function": "shape_class", "args": []}]))
    assert results[0]["ok"] is True and results[0]["value"].startswith("<student_mod.Shape object")


@pytest.mark.parametrize("copy_refs,lengths", [(True, [1, 1, 0]), (False, [1, 2, 2])])
def test_copy_refs(run_chain, copy_refs, lengths):
    cases = [case("a", "push", ["$board", "x"]), case("b", "push", ["$board", "y"]),
             case("c", "echo", ["$board"])]
    results = result_line(run_chain(STUDENT, cases, copy_refs=copy_refs,
                                    setup=[{"id": "board", "function": "new_board", "args": []}]))
    assert [r["value"] for r in results[:2]] == lengths[:2]
    assert len(results[2]["value"]) == lengths[2]


def test_setup_steps_see_earlier_steps_without_copies(run_chain):
    setup = [{"id": "board", "function": "new_board", "args": []},
             {"id": "size", "function": "push", "args": ["$board", "$N"]}]
    results = result_line(run_chain(STUDENT, [case("board", "echo", ["$board"]), case("size", "echo", ["$size"])],
                                    setup=setup, vars={"N": 7}))
    assert results == [plain("board", [7], "list"), plain("size", 1, "int")]


VALUES = [
    ("(1, 'a')", [1, "a"], "tuple"),
    ("{3, 1, 2}", [1, 2, 3], "set"),
    ("frozenset({2, 1})", [1, 2], "frozenset"),
    ("{1: (2,), None: {4}}", {"1": [2], "None": [4]}, "dict"),
    ("Point()", "P", "Point"),
    ("[Point(), 2.0, True, None]", ["P", 2.0, True, None], "list"),
]


def test_values_are_made_writable(run_chain):
    source = "class Point:\n    def __str__(self):\n        return 'P'\n"
    source += "".join("def f%d():\n    return %s\n" % (i, expr) for i, (expr, _, _) in enumerate(VALUES))
    results = result_line(run_chain(source, [case(str(i), "f%d" % i) for i in range(len(VALUES))]))
    assert results == [plain(str(i), value, t) for i, (_, value, t) in enumerate(VALUES)]


def test_one_case_failing_does_not_stop_the_others(run_chain):
    source = STUDENT + """\
class Odd:
    def __str__(self):
        raise ValueError("no text")
def odd():
    return Odd()
def mixed():
    return {1, "a"}
def boom():
    raise ZeroDivisionError("zero")
def uses_os():
    import os
    return os.sep
"""
    cases = [case("missing", "__missing__"), case("boom", "boom"), case("odd", "odd"), case("mixed", "mixed"),
             case("os", "uses_os"), case("fine", "add", [1, 2])]
    results = result_line(run_chain(source, cases))
    assert results[0] == call_failed("missing", "AttributeError", "Function '__missing__' not found")
    assert results[1] == call_failed("boom", "ZeroDivisionError", "zero")
    assert results[2] == call_failed("odd", "ValueError", "no text")
    assert results[3]["error_type"] == "TypeError"
    assert results[4] == plain("os", "/", "str")
    assert results[5] == plain("fine", 3, "int")


def test_no_cases_gives_an_empty_array(run_chain):
    assert run_chain(STUDENT, []).result == "[]\n"


def test_input_stays_muted_for_cases(run_chain):
    source = "first = input()\nprint('noise')\ndef f():\n    return [first, input('?')]\n"
    assert result_line(run_chain(source, [case("in", "f")])) == [plain("in", ["0", "0"], "list")]


SETUP_FAILURES = [
    pytest.param({"bad.txt": "X = 1\n"}, STUDENT, [], "bad.txt", "ImportError",
                 "Cannot load teacher module: {bad.txt}", id="teacher-not-loadable"),
    pytest.param({"t.py": "raise RuntimeError('teacher broke')\n"}, STUDENT, [], "t.py", "RuntimeError",
                 "teacher broke", id="teacher-raises"),
    pytest.param(None, "def f(:\n", [], "__syntax__", "SyntaxError", "invalid syntax", id="syntax"),
    pytest.param(None, "import os\n", [], "__import__", "ImportError",
                 "Module 'os' is not allowed in student code", id="guard"),
    pytest.param(None, "x = 1 / 0\n", [], "__import__", "ZeroDivisionError", "division by zero",
                 id="student-raises"),
    pytest.param(None, STUDENT, [{"id": "b", "function": "zzz_nothing", "args": []}], "b", "AttributeError",
                 "Function 'zzz_nothing' not found", id="step-not-found"),
    pytest.param(None, STUDENT, [{"id": "b", "function": "new_board", "args": []},
                                 {"id": "c", "function": "add", "args": ["$b", 1]}], "c", "TypeError",
                 'can only concatenate list (not "int") to list', id="step-raises"),
]


@pytest.mark.parametrize("teacher,source,setup,where,error_type,message", SETUP_FAILURES)
def test_setup_failures(run_chain, tmp_path, teacher, source, setup, where, error_type, message):
    if teacher:
        where = str(tmp_path / where)
        message = message.replace("{bad.txt}", where)
    proc = run_chain(source, [case("a", "add", [1, 2])], setup=setup, teacher=teacher)
    result = result_line(proc)
    assert list(result) == ["setup_failed", "id", "error_type", "error_message"]
    assert result["setup_failed"] is True
    assert (result["id"], result["error_type"]) == (where, error_type)
    assert message in result["error_message"]


def test_student_file_without_python_suffix(run_chain, tmp_path):
    result = result_line(run_chain(STUDENT, [], file_name="main.txt"))
    assert result == setup_failed("__import__", "ImportError", "Cannot load %s" % (tmp_path / "main.txt"))


def test_allowed_imports_open_the_guard(run_chain):
    results = result_line(run_chain("import os\n" + STUDENT, [case("a", "add", [1, 2])], allowed_imports=["os"]))
    assert results == [plain("a", 3, "int")]


IMPORT_HOOK_TEACHER = """\
import builtins, types
_previous = builtins.__import__
def _hook(name, *args, **kwargs):
    if name == "shapes":
        return types.SimpleNamespace(SIDES=4)
    return _previous(name, *args, **kwargs)
builtins.__import__ = _hook
"""


@pytest.mark.parametrize("source", [
    pytest.param("import shapes\ndef sides():\n    return shapes.SIDES\n", id="top-level-under-guard"),
    pytest.param("def sides():\n    import shapes\n    return shapes.SIDES\n", id="in-case-after-guard"),
])
def test_teacher_import_hook_is_kept(run_chain, source):
    results = result_line(run_chain(source, [case("s", "sides")], teacher={"hook.py": IMPORT_HOOK_TEACHER},
                                    allowed_imports=["shapes"]))
    assert results == [plain("s", 4, "int")]


def test_element_members_in_order(run_chain):
    teacher = "@checker\ndef check_add(result, expected):\n    return result == expected, 'sum'\n"
    cases = [case("p", "echo", [(1, 2)]), case("c", "add", [1, 2], expected=3), case("f", "nope_zz")]
    proc = run_chain(STUDENT, cases, teacher={"t.py": teacher})
    assert proc.result == (
        '[{"ok": true, "name": "p", "value": [1, 2], "type": "list"}, '
        '{"ok": true, "name": "c", "value": 3, "type": "int", "checked": true, "message": "sum"}, '
        '{"ok": false, "name": "f", "error_type": "AttributeError", '
        '"error_message": "Function \'nope_zz\' not found"}]\n')


def test_prints_of_every_party_stay_off_the_result(run_chain):
    # Teacher module at load, setup step, the second case's function and a
    # checker all print; each case is still judged by its own value.
    student = STUDENT + "def loud(x):\n    print('debug', x)\n    return x * 2\n" \
                        "def board():\n    print('setting up', end='')\n    return [1]\n"
    teacher = ("print('teacher loaded')\n"
               "@checker\ndef check_loud(result, expected):\n    print('checking')\n"
               "    return result == expected, ''\n")
    cases = [case("a", "echo", [1]), case("b", "loud", [2], expected=4), case("c", "echo", ["$board"])]
    proc = run_chain(student, cases, teacher={"t.py": teacher},
                     setup=[{"id": "board", "function": "board", "args": []}])
    assert result_line(proc) == [plain("a", 1, "int"), checked("b", True, 4, "int", ""),
                                 plain("c", [1], "list")]
    assert proc.stdout == "teacher loaded\nsetting updebug 2\nchecking\n"


def test_long_chain_fits_in_little_more_than_its_payload(run_chain):
    # 40 cases of 1 MiB texts, expected values given: the payload holds 40
    # MiB. Under an address space 160 MiB larger than the interpreter's at
    # start, every result arrives; holding the payload's text beside its
    # values, and every element's text until they were joined, needed more.
    count, text_size = 40, 2 ** 20
    prelude = ("import resource\n"
               "with open('/proc/self/status') as status:\n"
               "    mapped = next(int(line.split()[1]) * 1024 for line in status if line.startswith('VmSize'))\n"
               "resource.setrlimit(resource.RLIMIT_AS, (mapped + 160 * 2 ** 20,) * 2)\n")
    source = "def text(i):\n    return 'x' * %d\n" % text_size
    cases = [case("c%d" % i, "text", [i], expected="x" * text_size) for i in range(count)]
    proc = run_chain(source, cases, prelude=prelude)
    assert proc.returncode == 0, proc.stderr[-2000:]
    results = result_line(proc)
    assert [(r["name"], r["ok"], len(r["value"])) for r in results] == [("c%d" % i, True, text_size)
                                                                       for i in range(count)]
