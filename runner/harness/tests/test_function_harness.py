import json

import pytest

from harness_runner import result_line, run_bare, run_script, write


def ok(value, type_name):
    return {"ok": True, "value": value, "type": type_name}


def failure(error_type, message):
    return {"ok": False, "error_type": error_type, "error_message": message}


LOOKUP = [
    pytest.param("def add(a, b):\n    return a + b\n", "add", [2, 3], ok(5, "int"), id="exact"),
    pytest.param("def sumList(xs):\n    return sum(xs)\ndef average(a, b):\n    return 0\n",
                 "sum_list", [[1, 2]], ok(3, "int"), id="fuzzy"),
    pytest.param("def calc2(x):\n    return 2\ndef calc1(x):\n    return 1\n",
                 "calc", [0], ok(1, "int"), id="tie-alphabetical"),
    pytest.param("def totala(a):\n    return 'a'\ndef totalx(a, b):\n    return 'x'\n",
                 "total", [1, 2], ok("x", "str"), id="signature-bonus-beats-alphabet"),
    pytest.param("def sumlisa(xs, ys):\n    return 'a'\ndef sumlisz(self, xs=None):\n    return 'z'\n",
                 "sumlisx", [1], ok("z", "str"), id="self-not-counted"),
    pytest.param("def main():\n    return 1\n", "solve", [],
                 failure("AttributeError", "Function 'solve' not found"), id="none-close-enough"),
    pytest.param("def _solve():\n    return 1\nsolver = 3\n", "solve", [],
                 failure("AttributeError", "Function 'solve' not found"), id="only-private-or-data"),
    pytest.param("solve = 42\n", "solve", [], failure("TypeError", "'int' object is not callable"),
                 id="exact-non-callable"),
    pytest.param("solve = None\ndef solver():\n    return 1\n", "solve", [],
                 failure("TypeError", "'NoneType' object is not callable"), id="exact-none"),
]


@pytest.mark.parametrize("source,function,args,expected", LOOKUP)
def test_function_lookup(call_function, source, function, args, expected):
    assert result_line(call_function(source, function, args)) == expected


GUARD = [
    pytest.param("import os\n", (), failure("ImportError", "Module 'os' is not allowed in student code"),
                 id="os"),
    pytest.param("import os.path\n", (),
                 failure("ImportError", "Module 'os.path' is not allowed in student code"), id="dotted"),
    pytest.param("from subprocess import run\n", (),
                 failure("ImportError", "Module 'subprocess' is not allowed in student code"), id="from"),
    pytest.param("x = __import__('socket')\n", (),
                 failure("ImportError", "Module 'socket' is not allowed in student code"), id="dunder"),
    pytest.param("import os\n", ("os",), ok(1, "int"), id="allowed-by-payload"),
    pytest.param("import os.path\n", ("os.path",),
                 failure("ImportError", "Module 'os.path' is not allowed in student code"),
                 id="dotted-allow-entry-never-matches"),
    # Allowed modules load even though they import modules outside the list.
    pytest.param("import random, decimal, statistics, pathlib, tempfile, logging, inspect\n", (),
                 ok(1, "int"), id="allowed-with-own-imports"),
]


@pytest.mark.parametrize("header,allowed,expected", GUARD)
def test_import_guard_at_load(call_function, header, allowed, expected):
    source = header + "def f():\n    return 1\n"
    assert result_line(call_function(source, "f", allowed_imports=allowed)) == expected


@pytest.mark.parametrize("statement", [
    "import shutil", "__import__('shutil')", "exec('import shutil')", "exec('import shutil', {})",
    "__import__('shutil', fromlist=['x'])", "__import__('shutil', globals(), None, [])",
    "exec('import shutil', {'__name__': 'random'})"])
def test_import_guard_stays_on_during_the_call(call_function, statement):
    source = "def f():\n    %s\n    return 1\n" % statement
    assert result_line(call_function(source, "f")) == failure(
        "ImportError", "Module 'shutil' is not allowed in student code")


# Allowed modules import what they need whenever they do: linecache (behind
# traceback and inspect) imports os when called on 3.13, and the C code of
# datetime.strptime and time.strptime imports _strptime on first use.
ALLOWED_AT_CALL_TIME = [
    pytest.param("import traceback\ndef f():\n    try:\n        1 / 0\n    except ZeroDivisionError:\n"
                 "        return traceback.format_exc().splitlines()[-1]\n",
                 ok("ZeroDivisionError: division by zero", "str"), id="traceback.format_exc"),
    pytest.param("import traceback\ndef f():\n    try:\n        1 / 0\n    except ZeroDivisionError:\n"
                 "        traceback.print_exc()\n    return 1\n", ok(1, "int"), id="traceback.print_exc"),
    pytest.param("import inspect\ndef f():\n    return inspect.getsource(f).splitlines()[0]\n",
                 ok("def f():", "str"), id="inspect.getsource"),
    pytest.param("from datetime import datetime\ndef f():\n"
                 "    return datetime.strptime('2024-03-05', '%Y-%m-%d').day\n", ok(5, "int"),
                 id="datetime.strptime"),
    pytest.param("import time\ndef f():\n    return time.strptime('2024', '%Y').tm_year\n", ok(2024, "int"),
                 id="time.strptime"),
    pytest.param("import datetime\nDAY = datetime.datetime.strptime('5', '%d').day\ndef f():\n    return DAY\n",
                 ok(5, "int"), id="strptime-at-load"),
    pytest.param("import random\ndef f():\n    return random.Random(4).randint(1, 1)\n", ok(1, "int"),
                 id="random"),
]


@pytest.mark.parametrize("source,expected", ALLOWED_AT_CALL_TIME)
def test_allowed_module_works_in_the_call(call_function, source, expected):
    assert result_line(call_function(source, "f")) == expected


FAILURES = [
    pytest.param("def f(:\n    pass\n", [], "SyntaxError", "invalid syntax", id="syntax"),
    pytest.param("def f():\n  return 1\n    x = 2\n", [], "SyntaxError", "Sorry: IndentationError: ",
                 id="indentation"),
    pytest.param("raise ValueError('boom')\n", [], "ValueError", "boom", id="top-level-raises"),
    pytest.param("def f():\n    raise ValueError('bad')\n", [], "ValueError", "bad", id="call-raises"),
    pytest.param("def f():\n    return {1, 2}\n", [], "TypeError", "not JSON serializable", id="set"),
    pytest.param("class P:\n    pass\ndef f():\n    return P()\n", [], "TypeError", "not JSON serializable",
                 id="instance"),
    pytest.param("def f(n):\n    return f(n + 1)\n", [0], "RecursionError", "recursion", id="recursion"),
    pytest.param("class E(Exception):\n    def __str__(self):\n        raise RuntimeError()\n"
                 "def f():\n    raise E()\n", [], "E", "<exception str() failed>", id="broken-str"),
    pytest.param("class K:\n    def __eq__(self, o):\n        raise ValueError('eq')\n"
                 "    __hash__ = object.__hash__\n    def __repr__(self):\n        raise ValueError('repr')\n"
                 "def f():\n    return {K(): 1}\n", [], "TypeError", "keys must be", id="broken-dunders"),
]


@pytest.mark.parametrize("source,args,error_type,message_part", FAILURES)
def test_failure_shapes(call_function, source, args, error_type, message_part):
    result = result_line(call_function(source, "f", args))
    assert list(result) == ["ok", "error_type", "error_message"]
    assert result["ok"] is False and result["error_type"] == error_type
    assert message_part in result["error_message"]


def test_syntax_error_names_the_file_and_writes_no_bytecode(call_function, tmp_path):
    result = result_line(call_function("x = (1,\n", "f"))
    assert result["error_type"] == "SyntaxError"
    assert 'File "%s", line 1' % (tmp_path / "main.py") in result["error_message"]
    assert "\nSyntaxError: " in result["error_message"]
    result_line(call_function("def f():\n    return 1\n", "f"))
    assert not (tmp_path / "__pycache__").exists()


def test_file_without_python_suffix_cannot_load(call_function, tmp_path):
    result = result_line(call_function("def f():\n    return 1\n", "f", file_name="main.txt"))
    assert result == failure("ImportError", "Cannot load %s" % (tmp_path / "main.txt"))


def test_values_and_type_names(call_function):
    source = "def f(x, y):\n    return (x, y, None, 2.0)\n"
    proc = call_function(source, "f", [[1, "a"], {"k": True}])
    assert proc.result == '{"ok": true, "value": [[1, "a"], {"k": true}, null, 2.0], "type": "tuple"}\n'


# Without the C codec the harness falls back on the json package itself.
CODECS = pytest.mark.parametrize("prelude", ["", "import sys\nsys.modules['_json'] = None\n"],
                                 ids=["c-codec", "json-package"])


@CODECS
def test_payload_and_result_text_match_the_json_package(tmp_path, python, prelude):
    # Texts are written as UTF-8, escaped only where JSON requires it.
    source = ("def f(x):\n"
              "    return {'\\u00e9': [x, 1.5, None, 'a\"b\\u2028\\U0001f600\\n'], 3: True, 'big': 10 ** 30}\n")
    payload = {"allowed_imports": [], "args": ["\u00e9\u2028\\"], "file": write(tmp_path / "main.py", source),
               "function": "f", "vars": {}}
    proc = run_script("function_harness", payload, prelude=prelude, python=python)
    value = {"\u00e9": ["\u00e9\u2028\\", 1.5, None, 'a"b\u2028\U0001f600\n'], 3: True, "big": 10 ** 30}
    assert proc.result == json.dumps({"ok": True, "value": value, "type": "dict"}, ensure_ascii=False) + "\n"


LONE_SURROGATES = [
    pytest.param("return {'k\\udcff': ['\\ud800\\u00e9', '\\U0001f600']}",
                 ok({"k\ufffd": ["\ufffd\u00e9", "\U0001f600"]}, "dict"), id="value"),
    pytest.param("raise ValueError('bad \\udcff')", failure("ValueError", "bad \ufffd"), id="message"),
]


@CODECS
@pytest.mark.parametrize("body,expected", LONE_SURROGATES)
def test_lone_surrogates_are_replaced(tmp_path, python, prelude, body, expected):
    # A lone surrogate has no UTF-8 form: left in, it would cost the whole result.
    payload = {"allowed_imports": [], "args": [], "file": write(tmp_path / "main.py", "def f():\n    " + body + "\n"),
               "function": "f", "vars": {}}
    assert result_line(run_script("function_harness", payload, prelude=prelude, python=python)) == expected


def test_start_up_loads_no_json_package(call_function, python):
    # Importing json (with re and enum) costs as much as starting the
    # interpreter. Only what a bare start loads may be there: some
    # installations' site hooks import re at every start.
    loaded = "sorted({'json', 're', 'enum'} & set(sys.modules))"
    at_start = run_bare("import sys\nprint(*%s)" % loaded, python).split()
    source = "import sys\ndef f():\n    return %s\n" % loaded
    assert result_line(call_function(source, "f")) == ok(at_start, "list")


def test_nan_is_written_as_nan(call_function):
    proc = call_function("def f():\n    return float('nan')\n", "f")
    assert proc.result == '{"ok": true, "value": NaN, "type": "float"}\n'


def test_top_level_is_muted_and_input_gives_zero(call_function):
    source = """\
        print("noise")
        first = input("prompt? ")
        def f():
            return [first, input(), limit]
    """
    assert result_line(call_function(source, "f", vars={"limit": 10})) == ok(["0", "0", 10], "list")


MUTED_STDOUT = [
    pytest.param("print('a', end='')\nsys.stdout.write('b')\nseen = sys.stdout.getvalue()\n",
                 ok("ab", "str"), id="buffer-keeps-text"),
    pytest.param("sys.stdout.write(b'x')\n",
                 failure("TypeError", "string argument expected, got 'bytes'"), id="bytes-refused"),
    pytest.param("sys.stdout.write(5)\n",
                 failure("TypeError", "string argument expected, got 'int'"), id="int-refused"),
]


@pytest.mark.parametrize("top_level,expected", MUTED_STDOUT)
def test_top_level_stdout_is_a_text_buffer(call_function, top_level, expected):
    source = "import sys\n" + top_level + "def f():\n    return seen\n"
    assert result_line(call_function(source, "f")) == expected


def test_vars_are_set_before_the_top_level_runs(call_function):
    source = "doubled = limit * 2\nlimit = 'mine'\ndef f():\n    return [doubled, limit]\n"
    assert result_line(call_function(source, "f", vars={"limit": 10})) == ok([20, "mine"], "list")


PRINTING = [
    pytest.param("def f():\n    print('hello')\n    return 1\n", "hello\n", id="print"),
    pytest.param("import sys\ndef f():\n    for i in range(3):\n        sys.stdout.write(str(i))\n    return 1\n",
                 "012", id="write-without-line-feed"),
    pytest.param('def f():\n    print(\'{"ok": false}\')\n    return 1\n', '{"ok": false}\n',
                 id="prints-a-result-lookalike"),
]


@pytest.mark.parametrize("source,printed", PRINTING)
def test_prints_during_the_call_stay_on_standard_output(call_function, source, printed):
    proc = call_function(source, "f")
    assert proc.stdout == printed
    assert result_line(proc) == ok(1, "int")


SURVIVES = [
    pytest.param("import sys\ndef f():\n    sys.stdout.close()\n    return 1\n", id="closed-stdout"),
    pytest.param("import sys\ndef f():\n    sys.stdout = None\n    return 1\n", id="stdout-none"),
    pytest.param("import sys\nsys.stdout.close()\nsys.__stdout__ = None\ndef f():\n    return 1\n",
                 id="closed-at-load"),
    pytest.param("import builtins\nbuiltins.print = None\ndef f():\n    return 1\n", id="print-replaced"),
    pytest.param("class Bye:\n    def __del__(self):\n        print('bye')\nkeep = Bye()\n"
                 "def f():\n    return 1\n", id="del-at-exit"),
    pytest.param("import threading, time\n"
                 "def f():\n    threading.Thread(target=time.sleep, args=(60,)).start()\n    return 1\n",
                 id="lingering-thread"),
]


@pytest.mark.parametrize("source", SURVIVES)
def test_result_line_survives_the_student(call_function, source):
    assert result_line(call_function(source, "f", timeout=20)) == ok(1, "int")


@pytest.mark.parametrize("source", [
    pytest.param("import sys\nsys.exit(3)\ndef f():\n    return 1\n", id="exit-at-load"),
    pytest.param("import sys\ndef f():\n    print('{\"ok\": true, \"value\": 1}')\n    sys.exit(0)\n",
                 id="prints-a-result-and-exits"),
    pytest.param("import sys\ndef f():\n    sys.exit(0)\n", id="exit-in-call"),
])
def test_exit_request_ends_without_a_result(call_function, source):
    assert call_function(source, "f").result == ""


def test_large_result_arrives_whole(call_function):
    result = result_line(call_function("def f(n):\n    return list(range(n))\n", "f", [500000]))
    assert result["value"] == list(range(500000))
