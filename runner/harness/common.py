# Shared head of both harness scripts: payload, result line, import guard,
# loading the student's file with its top level muted, and the function lookup.
# Start-up cost is paid once per case: everything imported here is loaded at
# interpreter start, and the rest is imported only where needed.
import builtins
import io
import os
import sys

import _frozen_importlib as _qv_bootstrap
import _frozen_importlib_external as _qv_bootstrap_external


def _qv_c_json_codec():
    """dumps and loads on the json package's own C codec, as json.dumps with
    ensure_ascii=False and json.loads with their other settings at their
    defaults, without importing the package: json pulls in re and enum, which
    costs as much as starting the interpreter. Same text as json.dumps, same
    values as json.loads of the payload (written by the engine without
    padding). None where this interpreter's codec is missing or differs."""
    try:
        import _json

        def default(o):
            raise TypeError(f'Object of type {o.__class__.__name__} '
                            f'is not JSON serializable')

        def dumps(obj):
            if isinstance(obj, str):
                return _json.encode_basestring(obj)
            encode = _json.make_encoder({}, default, _json.encode_basestring, None,
                                        ": ", ", ", False, False, True)
            return "".join(encode(obj, 0))

        class Decoding:
            strict = True
            object_hook = None
            object_pairs_hook = None
            parse_float = float
            parse_int = int
            parse_constant = {"-Infinity": float("-inf"), "Infinity": float("inf"),
                              "NaN": float("nan")}.__getitem__

        def loads(text):
            value, end = _json.make_scanner(Decoding)(text, 0)
            if end != len(text):
                raise ValueError("Extra data at %d" % end)
            return value

        if (dumps({"a": [1, 2.5, None, True, "\xe9\n"]}) == '{"a": [1, 2.5, null, true, "\xe9\\n"]}'
                and loads('{"a":[1,2.5,null,"\\u00e9"]}') == {"a": [1, 2.5, None, "\xe9"]}):
            return dumps, loads
    except Exception:
        pass
    return None


_qv_json_codec = _qv_c_json_codec()
if _qv_json_codec is None:
    import json
    _qv_json_codec = (lambda obj: json.dumps(obj, ensure_ascii=False)), json.loads
_qv_json_dumps_raw, _qv_json_loads = _qv_json_codec


def _qv_without_lone_surrogates(value):
    """The value with every lone surrogate in its texts (keys included)
    replaced by U+FFFD; lists and tuples become lists, as JSON writes them."""
    if isinstance(value, str):
        return "".join("\ufffd" if "\ud800" <= ch <= "\udfff" else ch for ch in value)
    if isinstance(value, (list, tuple)):
        return [_qv_without_lone_surrogates(item) for item in value]
    if isinstance(value, dict):
        return {_qv_without_lone_surrogates(key): _qv_without_lone_surrogates(item)
                for key, item in value.items()}
    return value


def _qv_json_utf8(obj):
    """json.dumps text, unescaped, as UTF-8 bytes: the engine counts a text's
    own bytes toward its limits. A text holding a lone surrogate (a student's
    value or error message) has no UTF-8 form; its surrogates are replaced."""
    try:
        return _qv_json_dumps_raw(obj).encode("utf-8")
    except UnicodeEncodeError:
        return _qv_json_dumps_raw(_qv_without_lone_surrogates(obj)).encode("utf-8")

# Integers of any size pass both ways exactly, as the engine keeps them:
# interpreters that bound int-to-text conversion (4,300 digits by default)
# would refuse a large factorial in the payload or in a returned value.
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

# The payload comes on standard input, which has no size limit, unlike one
# argument; it is read to its end before any student code runs, and shown as
# the script's one argument, where it always stood (but in a chain).
sys.argv.append(sys.stdin.buffer.read().decode("utf-8", "surrogateescape"))
_qv_payload = _qv_json_loads(sys.argv[-1])

# The result goes to descriptor 3, a channel of its own: nothing that
# student code prints, closes or replaces on standard output reaches it.
_qv_real_stdout = sys.stdout
_qv_out_fd = 3
try:
    os.set_inheritable(_qv_out_fd, False)
except OSError:
    pass


def _qv_write(data):
    """All of `data` (bytes) on the result channel."""
    view = memoryview(data)
    while view:
        view = view[os.write(_qv_out_fd, view):]


def _qv_emit(last):
    """Write the last bytes of the result, its line feed, and end the process
    at once with status 0.

    Ending with os._exit keeps anything the student left behind (threads,
    __del__ methods, atexit work) from running after the result. What student
    code printed is flushed first, as a normal exit would: it still reaches
    standard output, where it counts toward the output limit."""
    try:
        _qv_real_stdout.flush()
    except Exception:
        pass
    try:
        _qv_write(last)
        _qv_write(b"\n")
    finally:
        os._exit(0)


def _qv_text(err):
    """str(err), which student exception classes may break."""
    try:
        return str(err)
    except Exception:
        return "<exception str() failed>"


class _QvStop(Exception):
    """A failure before the cases run: the stage it happened in, its kind, its text."""

    def __init__(self, where, error_type, message):
        Exception.__init__(self, where, error_type, message)
        self.where = where
        self.error_type = error_type
        self.message = message


_QV_ALLOWED = frozenset((
    "builtins", "sys", "io", "abc", "enum", "types", "typing", "dataclasses",
    "collections", "functools", "itertools", "operator", "copy", "copyreg",
    "math", "cmath", "decimal", "fractions", "numbers", "random", "statistics",
    "string", "re", "difflib", "textwrap", "unicodedata", "codecs", "encodings",
    "json", "csv", "struct", "base64", "binascii", "hashlib", "hmac", "time",
    "datetime", "calendar", "zoneinfo", "array", "heapq", "bisect", "queue",
    "graphlib", "contextlib", "contextvars", "inspect", "dis", "token",
    "tokenize", "ast", "symtable", "traceback", "warnings", "errno",
    "faulthandler", "importlib", "_thread", "__future__", "_collections_abc",
    "_abc", "_functools", "_operator", "_io", "_json", "_string", "_struct",
    "_sre", "sre_compile", "sre_constants", "sre_parse", "_locale",
    "_frozen_importlib", "_frozen_importlib_external", "_imp", "_warnings",
    "_weakref", "_weakrefset", "_threading_local", "_codecs", "_signal",
    "_stat", "_opcode", "_typing", "genericpath", "posixpath", "ntpath", "stat",
    "keyword", "reprlib", "pprint", "linecache", "unittest", "doctest",
    "pathlib", "fnmatch", "glob", "tempfile", "secrets", "uuid", "ipaddress",
    "colorsys", "timeit", "py_compile", "compileall", "gzip", "bz2", "lzma",
    "zipfile", "tarfile", "xml", "html", "email", "logging", "argparse",
    "getopt", "configparser", "tomllib", "threading", "concurrent",
)).union(_qv_payload.get("allowed_imports", ()))


def _qv_student_import(name, globals, fromlist):
    """Whether student code makes this import itself. Imports pass when the
    importing globals are the namespace of a loaded module (not the student's,
    which is never registered): an allowed module imports what it needs while
    it loads (random needs os) and also when it is called (linecache imports
    os at call time on 3.13). C code that imports a private helper for a call
    (datetime.strptime needs _strptime) hands over the calling frame's
    globals, but always with a list as fromlist, which no import statement
    gives; such imports pass too."""
    if isinstance(globals, dict):
        module = sys.modules.get(globals.get("__name__"))
        if module is not None and getattr(module, "__dict__", None) is globals:
            return False
    return not (isinstance(fromlist, list) and name.startswith("_"))


def _qv_import_guard(name, globals=None, locals=None, fromlist=(), level=0):
    if _qv_student_import(name, globals, fromlist) and name.partition(".")[0] not in _QV_ALLOWED:
        raise ImportError("Module '%s' is not allowed in student code" % name)
    return _qv_orig_import(name, globals, locals, fromlist, level)


def _qv_install_guard():
    # The hook in place now is the one to pass on to and to put back: teacher
    # modules, which run before the guard, may have installed their own.
    global _qv_orig_import
    _qv_orig_import = builtins.__import__
    builtins.__import__ = _qv_import_guard


def _qv_remove_guard():
    builtins.__import__ = _qv_orig_import


def _qv_compile_error_text(err, path):
    # The text a raising byte-compile of the file gives, without writing bytecode.
    if type(err) is SyntaxError:
        import traceback
        text = "".join(traceback.format_exception_only(SyntaxError, err))
        return text.replace('File "<string>"', 'File "%s"' % path)
    return "Sorry: %s: %s" % (type(err).__name__, _qv_text(err))


def _qv_compile(path):
    try:
        with open(path, "rb") as source:
            data = source.read()
        return compile(data, path, "exec", dont_inherit=True)
    except Exception as err:
        raise _QvStop("__syntax__", "SyntaxError", _qv_compile_error_text(err, path))


def _qv_input(*args, **kwargs):
    return "0"


def _qv_load_student(path, variables):
    """Syntax-check the student's file and run it as module student_mod, its
    top level muted and with the variables set as globals first. The code that
    runs is the code that was checked, never a cached bytecode file."""
    code = _qv_compile(path)
    builtins.input = _qv_input
    # A real text buffer, so the top level sees an ordinary text stream
    # (bytes are refused, getvalue works); it is dropped once loading ends.
    sys.stdout = io.StringIO()
    try:
        spec = _qv_bootstrap_external.spec_from_file_location("student_mod", path)
        if spec is None or spec.loader is None:
            raise _QvStop("__import__", "ImportError", "Cannot load %s" % path)
        module = _qv_bootstrap.module_from_spec(spec)
        for name, value in variables.items():
            setattr(module, name, value)
        try:
            exec(code, module.__dict__)
        except Exception as err:
            raise _QvStop("__import__", type(err).__name__, _qv_text(err))
    finally:
        sys.stdout = _qv_real_stdout
    return module


_QV_NOT_FOUND = object()


def _qv_find_function(module, name, argc):
    """The module's attribute of exactly that name (whatever it holds), else
    the callable public name most like it (name similarity plus 0.2 for a
    matching parameter count; at least 0.5; ties go to the alphabetically
    first), else _QV_NOT_FOUND."""
    try:
        return getattr(module, name)
    except AttributeError:
        pass
    import difflib
    wanted = name.lower()
    # Only names whose similarity can still reach 0.5 with the bonus need a
    # signature, so a hopeless lookup never pays for importing inspect.
    candidates = []
    for cand in dir(module):
        if not cand.startswith("_"):
            obj = getattr(module, cand)
            if callable(obj):
                ratio = difflib.SequenceMatcher(None, wanted, cand.lower()).ratio()
                if ratio + 0.2 >= 0.5:
                    candidates.append((ratio, obj))
    if not candidates:
        return _QV_NOT_FOUND
    import inspect
    best, best_score = _QV_NOT_FOUND, -1.0
    for score, obj in candidates:
        try:
            params = [p for p in inspect.signature(obj).parameters if p != "self"]
            if len(params) == argc:
                score += 0.2
        except (ValueError, TypeError):
            pass
        if score > best_score:
            best, best_score = obj, score
    return best if best_score >= 0.5 else _QV_NOT_FOUND


def _qv_function(module, name, argc):
    """The function a case calls, found as _qv_find_function finds it; raises
    the AttributeError that callers report like any error of the call."""
    func = _qv_find_function(module, name, argc)
    if func is _QV_NOT_FOUND:
        raise AttributeError("Function '%s' not found" % name)
    return func
