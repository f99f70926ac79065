"""Fixtures that run the embedded harness scripts on a student file."""
import pytest

from harness_runner import run_script, write


@pytest.fixture
def call_function(tmp_path):
    """call_function(source, function, args, ...) -> finished harness process."""
    def call(source, function, args=(), vars=None, allowed_imports=(), file_name="main.py", timeout=30):
        payload = {
            "allowed_imports": list(allowed_imports),
            "args": list(args),
            "file": write(tmp_path / file_name, source),
            "function": function,
            "vars": vars or {},
        }
        return run_script("function_harness", payload, timeout)
    return call


@pytest.fixture
def run_chain(tmp_path):
    """run_chain(source, cases, setup=..., teacher={file name: source}, ...) -> finished process."""
    def run(source, cases, setup=(), teacher=None, vars=None, copy_refs=True,
            allowed_imports=(), file_name="main.py"):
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
        return run_script("case_harness", payload)
    return run
