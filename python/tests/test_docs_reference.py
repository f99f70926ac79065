"""The teachers' reference, docs/test-specification.md, against the reader.

Every row of its key tables (first column a dotted key path in backticks,
then type, default, meaning) is tried on `load_spec`: a value of the listed
type loads, a value of another type is refused (so the reader knows the key),
the same value under the key with a capital is ignored (unknown keys are
dropped silently, as the page says), and a key listed as required is missing
without it. Its TOML examples must be excerpts of the example course.
"""

import json
import pathlib
import re
import sys

import pytest

import _quorvel
from course import make_course

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = (ROOT / "docs" / "test-specification.md").read_text(encoding="utf-8")
KEY_TABLE_HEADER = "| key | type | default | meaning |"

# The smallest document holding every table that has required keys.
BASE = {
    "meta": {"name": "n", "file": "f.py", "language": "python"},
    "setup": [{"id": "s"}],
    "cases": [{"name": "c", "parametrize": {"count": 0}}],
    "lint": {"command": "lint"},
}

KEEP, DELETE = object(), object()

# For each type the page names: a value of it, and one of another type
# (None where every TOML value is of the type).
SAMPLES = {
    "text": ("x", 4242),
    "boolean": (False, "wrong"),
    "integer ≥ 0": (3, -1),
    "number": (0.5, "wrong"),
    "list of texts": (["a"], 4242),
    "list of values": ([1, "a", [2.5]], 4242),
    "any value": ({"a": [1, 2.5]}, None),
    "table": (KEEP, 4242),
    "list of tables": (KEEP, 4242),
    "table of texts": ({"x": "int(1, 2)"}, {"x": 4242}),
    "table of values": ({"x": [1, 2]}, 4242),
    "text or table": ("exact", 4242),
}


def key_rows():
    rows, in_table = [], False
    for line in PAGE.splitlines():
        if line == KEY_TABLE_HEADER:
            in_table = True
        elif not line.startswith("|"):
            in_table = False
        elif in_table and not line.startswith("|---"):
            key, kind, default, _ = (cell.strip() for cell in line.strip("|").split("|", 3))
            rows.append((key.strip("`"), kind, default))
    return rows


ROWS = key_rows()


def spec_text(path, value, key=None):
    """BASE as TOML with the dotted `path` set to `value` (KEEP: as it is, or
    an empty table; DELETE: removed), its last key spelt `key` if given."""

    def toml(v):
        if isinstance(v, dict):
            return "{" + ", ".join(f"{k} = {toml(x)}" for k, x in v.items()) + "}"
        if isinstance(v, list):
            return "[" + ", ".join(toml(x) for x in v) + "]"
        return json.dumps(v)  # strings, booleans, numbers

    document = json.loads(json.dumps(BASE))
    *parents, last = path.split(".")
    table = document
    for part in parents:
        table = table.setdefault(part, {})
        if isinstance(table, list):
            table = table[0]
    if value is DELETE:
        table.pop(last, None)
    elif value is KEEP:
        table.setdefault(last, {})
    else:
        table[key or last] = value
    return "".join(f"{k} = {toml(v)}\n" for k, v in document.items())


@pytest.fixture
def load(tmp_path):
    def load(text):
        path = tmp_path / "spec.toml"
        path.write_text(text, encoding="utf-8")
        return _quorvel.load_spec(str(path))

    return load


def test_page_lists_every_table_with_known_types():
    keys = [key for key, _, _ in ROWS]
    assert len(keys) == len(set(keys))
    for top in ["meta", "vars", "setup", "cases", "lint"]:
        assert top in keys
    assert {kind for _, kind, _ in ROWS} <= set(SAMPLES)


@pytest.mark.parametrize("key,kind", [(key, kind) for key, kind, _ in ROWS], ids=[key for key, _, _ in ROWS])
def test_key_is_read_with_its_type(load, key, kind):
    valid, wrong = SAMPLES[kind]
    load(spec_text(key, valid))
    if wrong is None:
        return
    refused = spec_text(key, wrong)
    line = 1 + [row.split(" = ")[0] for row in refused.splitlines()].index(key.split(".")[0])
    with pytest.raises(ValueError, match=f"TOML parse error at line {line},"):
        load(refused)
    # The same value under a key the reader does not know is dropped unseen.
    load(spec_text(key, wrong, key=key.split(".")[-1].capitalize()))


@pytest.mark.parametrize("key,default", [(key, default) for key, _, default in ROWS],
                         ids=[key for key, _, _ in ROWS])
def test_only_keys_listed_as_required_are_required(load, key, default):
    if default == "required":
        with pytest.raises(ValueError, match=f"missing field `{key.split('.')[-1]}`"):
            load(spec_text(key, DELETE))
    else:
        load(spec_text(key, DELETE))


@pytest.mark.parametrize("table", ["meta", "cases", "cases.parametrize", "setup", "lint"])
def test_tables_with_required_keys_list_all_their_keys(load, table):
    # An empty array in a table's place is refused with the table's key count.
    empty = [[]] if table in ("cases", "setup") else []
    with pytest.raises(ValueError) as refused:
        load(spec_text(table, empty))
    counted = int(re.search(r"with (\d+) elements", str(refused.value)).group(1))
    listed = [key for key, _, _ in ROWS if key.rpartition(".")[0] == table]
    assert len(listed) == counted, listed


def test_key_of_any_type_reaches_the_check(tmp_path):
    # No value is refused under it, so the key shows only by its effect.
    [key] = [key for key, kind, _ in ROWS if kind == "any value"]
    table, _, name = key.rpartition(".")
    assert table == "cases"
    spec = f'[meta]\nname = "n"\nfile = "f.py"\nlanguage = "python"\nfunction = "f"\n' \
           f'[[cases]]\nname = "c"\n{name} = [1, 2.5]\n'
    subs, tests = make_course(tmp_path, {"n.toml": spec}, {"amy_f.py": "def f():\n    return [1, 2.5]\n"})
    report = _quorvel.run([subs], tests, python=sys.executable)["amy"]
    assert report["test_results"][0]["cases"][0]["status"] == "passed"


def test_examples_are_excerpts_of_the_example_course():
    course = [path.read_text(encoding="utf-8") for path in (ROOT / "examples" / "course" / "tests").glob("*.toml")]
    examples = re.findall(r"```toml\n(.*?)```", PAGE, re.S)
    assert examples
    for example in examples:
        assert any("\n" + example in "\n" + text for text in course), example
