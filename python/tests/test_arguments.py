import pathlib
import sys
import zipfile

import pytest

import _quorvel

MISSING = "/nonexistent/quorvel-test-dir"


class ItemAccess:
    """A sequence by item access alone, with a length that cannot be given."""

    def __init__(self, *items):
        self.items = items

    def __getitem__(self, index):
        return self.items[index]

    def __len__(self):
        raise RuntimeError("no length")


class Index:
    def __index__(self):
        return 3


@pytest.mark.parametrize(
    "call, error, message",
    [
        # argument count, keywords and keyword-only parameters; a wrong keyword
        # is named even when it also makes one argument too many
        (lambda: _quorvel.load_spec(), TypeError, "load_spec.*path"),
        (lambda: _quorvel.load_spec("a", "b"), TypeError, "load_spec"),
        (lambda: _quorvel.load_spec(file="a"), TypeError, "'file' .*load_spec"),
        (lambda: _quorvel.load_spec("a", bogus=1), TypeError, "'bogus' .*load_spec"),
        (lambda: _quorvel.load_spec("a", path="a"), TypeError, "load_spec.*'path'"),
        (lambda: _quorvel.discover([], paths=[]), TypeError, "discover.*'paths'"),
        (lambda: _quorvel.run([], MISSING, tests=MISSING), TypeError, "run.*'tests'"),
        (lambda: _quorvel.run([], tests=MISSING, submissions=[]), TypeError, "run.*'submissions'"),
        (lambda: _quorvel.run([], MISSING, x=1), TypeError, "'x' .*run"),
        (lambda: _quorvel.run(submissions=[], tests=MISSING, timeout=1, python="p", bogus=1),
         TypeError, "'bogus' .*run"),
        (lambda: _quorvel.grade(submissions=[], tests=MISSING, timeout=1, python="p", policy="linear",
                                bogus=1), TypeError, "'bogus' .*grade"),
        (lambda: _quorvel.grade([], MISSING, policy="linear", weights=1), TypeError, "'weights' .*grade"),
        (lambda: _quorvel.run([], MISSING, 5), TypeError, "run"),
        (lambda: _quorvel.run([], MISSING, 5, timeout=5), TypeError, "run.*positional"),
        # sequences of str
        (lambda: _quorvel.discover("dir"), TypeError, "^paths: .*str"),
        (lambda: _quorvel.discover({"dir": 1}), TypeError, "^paths: .*sequence"),
        (lambda: _quorvel.discover({"dir"}), TypeError, "^paths: .*sequence"),
        (lambda: _quorvel.discover(d for d in ["dir"]), TypeError, "^paths: .*sequence"),
        (lambda: _quorvel.discover(42), TypeError, "^paths: .*sequence"),
        (lambda: _quorvel.discover([b"dir"]), TypeError, "^paths: .*bytes"),
        (lambda: _quorvel.discover(b"dir"), TypeError, "^paths: .*int"),
        (lambda: _quorvel.discover(range(2)), TypeError, "^paths: .*int"),
        (lambda: _quorvel.discover([pathlib.Path("dir")]), TypeError, "^paths: .*Path"),
        (lambda: _quorvel.run("dir", MISSING), TypeError, "^submissions: .*str"),
        # str
        (lambda: _quorvel.load_spec(b"a.toml"), TypeError, "^path: .*bytes"),
        (lambda: _quorvel.run([], pathlib.Path(MISSING)), TypeError, "^tests: .*Path"),
        (lambda: _quorvel.run([], MISSING, python=None), TypeError, "^python: .*NoneType"),
        (lambda: _quorvel.grade([], MISSING, policy=1), TypeError, "^policy: .*int"),
        # lone surrogates, as made from undecodable file names
        (lambda: _quorvel.load_spec("\udcff.toml"), UnicodeEncodeError, None),
        (lambda: _quorvel.discover(["ok", "\udcff"]), UnicodeEncodeError, None),
        (lambda: _quorvel.run([], MISSING, python="\ud800"), UnicodeEncodeError, None),
        # timeout
        (lambda: _quorvel.run([], MISSING, timeout=1.5), TypeError, "^timeout"),
        (lambda: _quorvel.grade([], MISSING, timeout="10"), TypeError, "^timeout"),
        (lambda: _quorvel.run([], MISSING, timeout=-1), OverflowError, None),
        (lambda: _quorvel.grade([], MISSING, timeout=2**64), OverflowError, None),
    ],
)
def test_bad_argument(call, error, message):
    with pytest.raises(error, match=message) as info:
        call()
    if error is TypeError:
        assert not isinstance(info.value, UnicodeError)


def test_first_failing_argument_in_parameter_order_wins():
    with pytest.raises(TypeError, match="^submissions"):
        _quorvel.grade("x", 1, timeout=-1, python=2, policy=3)
    with pytest.raises(TypeError, match="^tests"):
        _quorvel.grade([], 1, timeout=-1, python=2, policy=3)
    with pytest.raises(OverflowError):
        _quorvel.grade([], MISSING, timeout=-1, python=2, policy=3)
    with pytest.raises(TypeError, match="^python"):
        _quorvel.grade([], MISSING, timeout=0, python=2, policy=3)
    with pytest.raises(TypeError, match="^policy"):
        _quorvel.grade([], MISSING, timeout=0, python="p", policy=3)


@pytest.mark.parametrize("function", [_quorvel.run, _quorvel.grade])
@pytest.mark.parametrize(
    "submissions, timeout",
    [
        ([MISSING], 0),
        ((MISSING,), 2**64 - 1),
        (ItemAccess(MISSING), True),
        ([MISSING], False),
        ([MISSING], Index()),
    ],
)
def test_accepted_arguments_reach_the_grading_run(function, submissions, timeout):
    # Conversion succeeds, so the run itself starts and fails on the missing directory.
    with pytest.raises(RuntimeError):
        function(submissions, tests=MISSING, timeout=timeout, python="python3")


def test_discover_accepts_any_sequence_of_str(tmp_path):
    directory = str(tmp_path)
    for paths in ([directory], (directory,), ItemAccess(directory)):
        assert _quorvel.discover(paths) == {}
    assert _quorvel.discover(paths=[]) == {}


@pytest.mark.parametrize("function", [_quorvel.run, _quorvel.grade])
@pytest.mark.parametrize("cut", ["submissions", "tests"])
def test_path_with_nul_byte_is_not_truncated(tmp_path, function, cut):
    # The part before the NUL byte is a real directory holding work to do: a
    # truncated path would grade bob instead of failing.
    subs, tests = tmp_path / "subs", tmp_path / "tests"
    subs.mkdir()
    tests.mkdir()
    with zipfile.ZipFile(subs / "bob.zip", "w") as archive:
        archive.writestr("main.py", "print('bob')\n")
    (tests / "s.toml").write_text('cases = []\n[meta]\nname = "s"\nfile = "main.py"\nlanguage = "python"\n')
    paths = {"submissions": str(subs), "tests": str(tests)}
    paths[cut] += "\0/elsewhere"
    with pytest.raises(RuntimeError, match="^not a directory: "):
        function([paths["submissions"]], paths["tests"], python=sys.executable)
    if cut == "submissions":
        assert sorted(p.name for p in subs.iterdir()) == ["bob.zip"]  # nothing unpacked
