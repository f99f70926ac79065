import json
import pathlib
import subprocess
import sys

import pytest

import _quorvel

SPEC = """\
[meta]
name = "sum"
file = "sum.py"
language = "python"
function = "add"
imports = ["../shared/helpers.toml"]

[[cases]]
name = "one"
args = [1, 2]
expect = 3

[[cases]]
name = "two"
args = [2, 2]
expect = 4

[[cases]]
name = "random"
parametrize = { count = 50, args = { a = "int(0, 9)", b = "int(0, 9)" }, oracle = { script = "a + b" } }
"""


@pytest.fixture
def spec(write_file):
    return _quorvel.load_spec(write_file("specs/sum.toml", SPEC))


def test_attributes(spec):
    assert isinstance(spec, _quorvel.TestSpec)
    assert (spec.name, spec.file, spec.function, spec.language, spec.num_cases) == (
        "sum", "sum.py", "add", "python", 3)


def test_repr_counts_parametrised_case_once(spec):
    assert repr(spec) == "TestSpec(name='sum', file='sum.py', cases=3)"
    assert str(spec) == repr(spec)


def test_repr_inserts_texts_unescaped(write_file):
    path = write_file("q.toml", 'cases = []\n[meta]\nname = "it\'s"\nfile = "a\\\\b.py"\nlanguage = "python"\n')
    assert repr(_quorvel.load_spec(path)) == "TestSpec(name='it's', file='a\\b.py', cases=0)"


def test_function_absent_is_none(write_file):
    spec = _quorvel.load_spec(write_file("io.toml", 'cases = []\n[meta]\nname = "io"\nfile = "io.py"\nlanguage = "c"\n'))
    assert spec.function is None
    assert spec.num_cases == 0


def test_attributes_are_read_only(spec):
    for attribute in ["name", "file", "function", "language", "num_cases"]:
        with pytest.raises(AttributeError):
            setattr(spec, attribute, "x")
    with pytest.raises(AttributeError):
        spec.other = 1
    assert spec.name == "sum"


def test_objects_compare_by_identity(write_file):
    path = write_file("s.toml", SPEC)
    a, b = _quorvel.load_spec(path), _quorvel.load_spec(path)
    assert a != b and a == a


def test_accepts_keyword_and_str_subclass(write_file):
    class Text(str):
        pass

    assert _quorvel.load_spec(path=Text(write_file("s.toml", SPEC))).name == "sum"


@pytest.mark.parametrize(
    "make_path",
    [
        pytest.param(lambda tmp: str(tmp / "missing.toml"), id="missing"),
        pytest.param(lambda tmp: str(tmp), id="directory"),
        pytest.param(lambda tmp: _bytes_file(tmp, b'[meta]\nname = "\xff"\nfile = "a.py"\n'),
                     id="invalid-utf8"),
        pytest.param(lambda tmp: _bytes_file(tmp, SPEC.encode()) + "\0.ignored", id="nul-byte"),
    ],
)
def test_unreadable_file_raises_file_not_found(tmp_path, make_path):
    with pytest.raises(FileNotFoundError):
        _quorvel.load_spec(make_path(tmp_path))


# In a child of its own, so that its peak memory is its own.
ENDLESS_LOAD = """
import resource, sys, time
import _quorvel
start = time.monotonic()
try:
    _quorvel.load_spec(sys.argv[1])
except FileNotFoundError as error:
    print(repr(error))
print(time.monotonic() - start)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
"""


def test_file_that_never_ends_fails_promptly_naming_the_file_and_the_bound(tmp_path):
    zeros = tmp_path / "zeros.toml"
    zeros.symlink_to("/dev/zero")
    out = subprocess.run([sys.executable, "-c", ENDLESS_LOAD, str(zeros)], capture_output=True, text=True,
                         check=True, timeout=60).stdout
    error, seconds, peak_mib = out.splitlines()
    assert error == repr(FileNotFoundError(
        f"{zeros} is longer than 128 MiB, the most a specification file may hold"))
    assert float(seconds) < 5
    assert int(peak_mib) < 300


def test_file_that_never_ends_in_the_tests_folder_stops_run(tmp_path):
    (tmp_path / "subs").mkdir()
    (tmp_path / "tests").mkdir()
    zeros = tmp_path / "tests" / "zeros.toml"
    zeros.symlink_to("/dev/zero")
    with pytest.raises(RuntimeError) as raised:
        _quorvel.run([str(tmp_path / "subs")], str(tmp_path / "tests"), python=sys.executable)
    assert str(raised.value) == (f"IO error reading {zeros}: {zeros} is longer than 128 MiB, "
                                 "the most a specification file may hold")


def _bytes_file(directory, content):
    path = directory / "f.toml"
    path.write_bytes(content)
    return str(path)


@pytest.mark.parametrize(
    "text",
    ['[meta\nname = "x"\n', '[[cases]]\nname = "a"\n'],
    ids=["syntax-error", "meta-missing"],
)
def test_invalid_specification_raises_value_error(write_file, text):
    path = write_file("bad.toml", text)
    with pytest.raises(ValueError) as info:
        _quorvel.load_spec(path)
    assert not isinstance(info.value, OSError)
    assert path not in str(info.value)  # the report carries no file name


def _dotted(parts):
    return ".".join(["k"] * parts)


@pytest.mark.parametrize("lines, line, column", [
    # Below the last [[cases]] table: two levels down already.
    ([_dotted(50_000) + " = 1"], 21, 509),
    ([f"[{_dotted(50_000)}]"], 21, 514),
    # A variable 999 levels deep: every payload carries it, and no harness could decode it.
    (["[vars]", _dotted(999) + " = 1"], 22, 511),
], ids=["key", "header", "vars"])
def test_nesting_too_deep_is_refused_with_its_position(tmp_path, lines, line, column):
    tests = tmp_path / "tests"
    tests.mkdir()
    path = tests / "deep.toml"
    path.write_text(SPEC + "\n".join(lines) + "\n")
    where = f"TOML parse error at line {line}, column {column}\n"
    with pytest.raises(ValueError) as info:
        _quorvel.load_spec(str(path))
    report = str(info.value)
    assert report.startswith(where), report[:200]
    assert report.endswith("\nnested deeper than 256 levels of keys, tables and arrays\n"), report[-200:]
    with pytest.raises(RuntimeError) as info:
        _quorvel.run([str(tmp_path)], str(tests), python=sys.executable)
    assert str(info.value) == f"TOML parse error in {path}: {report}"

    path.write_text(SPEC + f"{_dotted(50)} = 1\n[{_dotted(50)}]\n[vars]\n{_dotted(255)} = 1\n")
    assert _quorvel.load_spec(str(path)).num_cases == 3


# Loads one file in a fresh interpreter: the report's length and first
# lines, and the child's own peak memory (VmHWM: a child's ru_maxrss starts at
# its parent's peak).
LONG_LINE_LOAD = """
import json, sys, _quorvel
try:
    _quorvel.load_spec(sys.argv[1])
    report = ""
except ValueError as error:
    report = str(error)
with open("/proc/self/status") as status:
    peak_kib = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(json.dumps({"length": len(report), "lines": report.splitlines()[:2], "peak_mib": peak_kib / 1024}))
"""


@pytest.mark.parametrize("lines, where, problem", [
    ('bad = "' + "a" * 10_000_000 + '" oops', "line 3, column 10000010", "expected a comment or whitespace, saw 'o'"),
    ('cases = [{ name = "c", timeout = "' + "\u00e9" * 5_000_000 + '" }]', "line 3, column 34",
     'invalid type: string "' + "\u00e9" * 100 + '\u2026", expected u64'),
    ("[" + "k" * 10_000_000 + "]\n[" + "k" * 10_000_000 + "]", "line 4, column 1", "cannot redefine existing table"),
], ids=["syntax", "type", "table-header"])
def test_error_on_a_long_line_quotes_a_window_of_it(tmp_path, lines, where, problem):
    path = tmp_path / "long.toml"
    path.write_text('meta = { name = "n", file = "f.py", language = "python" }\n# a long line follows\n' + lines + "\n")
    child = subprocess.run([sys.executable, "-c", LONG_LINE_LOAD, str(path)], capture_output=True, text=True,
                           check=True, timeout=60)
    out = json.loads(child.stdout)
    assert out["length"] < 64 * 1024
    assert out["lines"][0] == f"TOML parse error at {where}"
    assert out["peak_mib"] < 200
    with pytest.raises(RuntimeError) as info:
        _quorvel.run([str(tmp_path)], str(tmp_path), python=sys.executable)
    assert len(str(info.value)) < 64 * 1024
    assert problem in str(info.value).splitlines()[-1]


def test_path_object_is_refused(write_file):
    with pytest.raises(TypeError, match="^path"):
        _quorvel.load_spec(pathlib.Path(write_file("s.toml", SPEC)))
