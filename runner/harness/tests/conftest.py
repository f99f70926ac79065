"""Fixtures that run the embedded harness scripts on a student file, once
under every supported interpreter version the machine has."""
import pytest

from harness_runner import INTERPRETERS, run_script, write


@pytest.fixture(params=list(INTERPRETERS), ids=lambda version: "py%d.%d" % version)
def python(request):
    """The interpreter the students' code runs under."""
    return INTERPRETERS[request.param]


@pytest.fixture
def call_function(tmp_path, python):
    """call_function(source, function, args, ...) -> finished harness process."""
    def call(source, function, args=(), vars=None, allowed_imports=(), file_name="main.py", timeout=30):
        payload = {
            "allowed_imports": list(allowed_imports),
            "args": list(args),
            "file": write(tmp_path / file_name, source),
            "function": function,
            "vars": vars or {},
        }
        return run_script("function_harness", payload, timeout, python=python)
    return call


@pytest.fixture
def run_chain(tmp_path, python):
    """run_chain(source, cases, setup=..., teacher={file name: source}, ...) -> finished process;
    `prelude` runs before the harness."""
    def run(source, cases, setup=(), teacher=None, vars=None, copy_refs=True,
            allowed_imports=(), file_name="main.py", prelude=""):
        imports = [write(tmp_path / name, text) for name, text in (teacher or {}).items()]
        payload = {
            "allowed_imports": list(allowed_imports),
            "cases": list(cases),
            "copy_refs": copy_refs,
            "file": write(tmp_path / file_name, source),
            "imports": imports,
            "setup": list(setup),
            "vars": vars or {},
        }
        return run_script("case_harness", payload, prelude=prelude, python=python)
    return run
