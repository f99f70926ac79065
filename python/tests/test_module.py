import inspect
import subprocess
import sys

import pytest

import _quorvel

CLASSES = [_quorvel.TestSpec, _quorvel.StudentResult]


def test_exports_in_order():
    assert _quorvel.__all__ == ["TestSpec", "StudentResult", "discover", "load_spec", "run", "grade"]
    assert _quorvel.__doc__ == ""
    public = {name for name in vars(_quorvel) if not name.startswith("__")}
    assert public == set(_quorvel.__all__)


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        ("discover", "(paths)",
         "Discover student submission files in the given directories.\n\n"
         "Returns a dict mapping student IDs to lists of file paths."),
        ("load_spec", "(path)", "Load a test specification from a TOML file."),
        ("run", '(submissions, tests, *, timeout=10, python="python3")',
         "Run tests for all students, returning raw results as dicts."),
        ("grade", '(submissions, tests, *, timeout=10, python="python3", policy="linear")',
         "Grade all students: run tests + apply grading policy.\n\n"
         "Returns a list of StudentResult objects."),
    ],
)
def test_function_signature_and_doc(function, signature, doc):
    f = getattr(_quorvel, function)
    assert f.__module__ == "_quorvel"
    assert f.__text_signature__ == signature
    assert f.__doc__ == doc


def test_grade_signature_is_introspectable():
    params = inspect.signature(_quorvel.grade).parameters
    assert [(p.name, p.kind, p.default) for p in params.values()] == [
        ("submissions", inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty),
        ("tests", inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty),
        ("timeout", inspect.Parameter.KEYWORD_ONLY, 10),
        ("python", inspect.Parameter.KEYWORD_ONLY, "python3"),
        ("policy", inspect.Parameter.KEYWORD_ONLY, "linear"),
    ]


def test_class_docs():
    assert _quorvel.TestSpec.__doc__ == "A test specification loaded from a TOML file."
    assert _quorvel.StudentResult.__doc__ == "Grading results for a single student."
    assert _quorvel.StudentResult.to_dict.__text_signature__ == "($self)"
    assert _quorvel.StudentResult.to_dict.__doc__ == "Return the full results as a JSON-serializable dict."


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_class_has_no_constructor(cls):
    assert cls.__module__ == "_quorvel"
    with pytest.raises(TypeError, match=f"no constructor defined for {cls.__name__}"):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_class_is_final_and_frozen(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        cls.extra = 1


SECOND_LOAD = [
    pytest.param("""
import ctypes
init = ctypes.PyDLL(first.__file__).PyInit__quorvel
init.restype = ctypes.py_object
try:
    init()
except ImportError as error:
    print("refused:", error)
""", id="entry-point-called"),
    pytest.param("""
del sys.modules["_quorvel"]
try:
    import _quorvel
except ImportError as error:
    print("refused:", error)
""", id="re-import"),
    pytest.param("""
import _testcapi
_testcapi.run_in_subinterp('''
try:
    import _quorvel
except ImportError as error:
    print("refused:", error)
''')
""", id="subinterpreter"),
]


@pytest.mark.parametrize("second_load", SECOND_LOAD)
def test_second_initialisation_is_refused(second_load):
    # Once per process: every route runs in an interpreter of its own.
    if "_testcapi" in second_load:
        pytest.importorskip("_testcapi")
    script = "import sys\nimport _quorvel as first\n" + second_load + """
sys.stdout.flush()
try:
    first.load_spec("/nonexistent/quorvel.toml")
except FileNotFoundError:
    print("first module usable:", first.__all__)
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == [
        "refused: _quorvel may be initialised only once per interpreter process",
        "first module usable: %s" % _quorvel.__all__,
    ]
