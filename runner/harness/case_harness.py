# Case harness: one process runs all cases of a chain. Teacher modules and
# variables fill a context, the student's file loads under the import guard,
# setup steps call student functions, and every case calls one function and
# may be judged here by a teacher's checker function. Writes one JSON line,
# one case's element at a time.

# A chain's payload holds every case's expected value: shown as the script's
# argument, its text would hold them all a second time.
del sys.argv[1:]

_qv_ctx = {}
_qv_checkers = {}


def checker(target):
    """Register a checker function: bare, for the function named like it
    without a leading "check_"; called with a name, for exactly that name."""
    if isinstance(target, str):
        def register(func):
            _qv_checkers[target] = func
            return func
        return register
    name = target.__name__
    if name.startswith("check_"):
        name = name[len("check_"):]
    _qv_checkers[name] = target
    return target


def _qv_setup_failed(where, error_type, message):
    _qv_emit(_qv_json_utf8({"setup_failed": True, "id": where,
                            "error_type": error_type, "error_message": message}))


def _qv_load_teacher_modules(paths):
    # Teacher code runs before the guard, with the real input and output.
    for imp_path in paths:
        spec = _qv_bootstrap_external.spec_from_file_location("teacher_mod", imp_path)
        if spec is None or spec.loader is None:
            _qv_setup_failed(imp_path, "ImportError", "Cannot load teacher module: %s" % imp_path)
        module = _qv_bootstrap.module_from_spec(spec)
        try:
            spec.loader.exec_module(module)
        except Exception as err:
            _qv_setup_failed(imp_path, type(err).__name__, _qv_text(err))
        for name in dir(module):
            if not name.startswith("_"):
                _qv_ctx[name] = getattr(module, name)


def _qv_resolve_refs(value, copy_refs):
    """$NAME texts become the context's live objects (deep copies when asked);
    unknown names stay as they are."""
    if isinstance(value, str):
        if value.startswith("$") and value[1:] in _qv_ctx:
            found = _qv_ctx[value[1:]]
            if copy_refs:
                import copy
                return copy.deepcopy(found)
            return found
        return value
    if isinstance(value, list):
        return [_qv_resolve_refs(item, copy_refs) for item in value]
    if isinstance(value, dict):
        return {key: _qv_resolve_refs(item, copy_refs) for key, item in value.items()}
    return value


def _qv_make_serializable(value):
    if isinstance(value, float) and value - value != 0.0:
        # NaN and infinities would be written as bare NaN or Infinity, which no
        # JSON reader takes: the whole line, every case's element, would be lost.
        raise ValueError("Out of range float values are not JSON compliant: %r" % value)
    if value is None or isinstance(value, (str, int, float)):
        return value
    if isinstance(value, (list, tuple)):
        return [_qv_make_serializable(item) for item in value]
    if isinstance(value, (set, frozenset)):
        return sorted([_qv_make_serializable(item) for item in value])
    if isinstance(value, dict):
        return {str(key): _qv_make_serializable(item) for key, item in value.items()}
    return str(value)


def _qv_call_checker(check_fn, value, expected):
    """Verdict and message: the first two parameters get the returned value and
    the expected one, every further parameter the context entry of its name."""
    import inspect
    names = list(inspect.signature(check_fn).parameters)
    deps = {}
    for name in names[2:]:
        if name not in _qv_ctx:
            return False, "Checker dependency '%s' not found in context" % name
        deps[name] = _qv_ctx[name]
    verdict, message = check_fn(value, expected, **deps)
    return verdict, message


def _qv_call_failed(name, error_type, message):
    return _qv_json_utf8({"ok": False, "name": name, "error_type": error_type,
                          "error_message": message})


def _qv_run_case(module, case, copy_refs):
    """One case's element of the result array, as UTF-8 JSON text. Writing it
    here keeps a value that cannot be written from spoiling the other cases."""
    name = case["name"]
    func_name = case["function"]
    args = case.get("args", [])
    try:
        func = _qv_function(module, func_name, len(args))
        value = func(*_qv_resolve_refs(args, copy_refs))
        element = {"ok": True, "name": name, "value": _qv_make_serializable(value),
                   "type": type(value).__name__}
        plain = _qv_json_utf8(element)
    except Exception as err:
        return _qv_call_failed(name, type(err).__name__, _qv_text(err))

    element["checked"] = True
    try:
        check_name = case.get("check_function")
        if check_name:
            check_fn = _qv_checkers.get(check_name) or _qv_ctx.get(check_name)
        else:
            check_fn = _qv_checkers.get(func_name)
        if not check_fn:
            return plain
        verdict, message = _qv_call_checker(check_fn, value, case.get("expected"))
        element["ok"] = bool(verdict)
        element["message"] = message or ""
        return _qv_json_utf8(element)
    except Exception as err:
        element["ok"] = False
        element["message"] = "Checker error: %s: %s" % (type(err).__name__, _qv_text(err))
        return _qv_json_utf8(element)


def _qv_run_chain():
    file_path = _qv_payload["file"]
    cases = _qv_payload["cases"]
    copy_refs = _qv_payload.get("copy_refs", True)
    variables = _qv_payload.get("vars", {})
    builtins.checker = checker
    _qv_load_teacher_modules(_qv_payload.get("imports", []))
    _qv_ctx.update(variables)

    _qv_install_guard()
    try:
        module = _qv_load_student(file_path, variables)
    except _QvStop as stop:
        _qv_setup_failed(stop.where, stop.error_type, stop.message)
    # From here on, setup steps, cases and checkers import freely.
    _qv_remove_guard()

    for step in _qv_payload.get("setup", []):
        step_id = step["id"]
        func_name = step["function"]
        args = step.get("args", [])
        try:
            func = _qv_function(module, func_name, len(args))
            _qv_ctx[step_id] = func(*_qv_resolve_refs(args, False))
        except Exception as err:
            _qv_setup_failed(step_id, type(err).__name__, _qv_text(err))

    # Each element is written as soon as its case is done, and each case's
    # entry of the payload is dropped before it runs: a chain holds one
    # case's value and result text at a time, however long it is.
    _qv_write(b"[")
    for index in range(len(cases)):
        case, cases[index] = cases[index], None
        if index:
            _qv_write(b", ")
        _qv_write(_qv_run_case(module, case, copy_refs))
    _qv_emit(b"]")


_qv_run_chain()
