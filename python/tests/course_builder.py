"""Course fixtures shared by the module tests: a specification to start from
and a builder for a tests directory next to a submissions directory."""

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
