"""Helpers shared by the module tests."""

import pytest

# A function specification most grading tests start from.
ADDER_SPEC = """
[meta]
name = "adder"
file = "adder.py"
language = "python"
function = "add"
"""


def make_course(root, specs, files):
    """A tests directory holding `specs` and a submissions directory holding
    `files` (name to text) under `root`; returns both paths as str."""
    tests = root / "tests"
    tests.mkdir()
    for name, text in specs.items():
        (tests / name).write_text(text)
    subs = root / "subs"
    subs.mkdir()
    for name, text in files.items():
        (subs / name).write_text(text)
    return str(subs), str(tests)


@pytest.fixture
def write_file(tmp_path):
    """Writes text (or bytes) to a file under tmp_path and returns its path as str."""

    def write(name, content):
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content, encoding="utf-8")
        return str(path)

    return write
