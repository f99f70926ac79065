# Function harness: loads the student's file under the import guard, calls the
# requested function with the case's arguments and writes one result object.


def _qv_fail(error_type, message):
    _qv_emit(_qv_json_utf8({"ok": False, "error_type": error_type, "error_message": message}))


def _qv_call_function():
    file_path = _qv_payload["file"]
    func_name = _qv_payload["function"]
    args = _qv_payload["args"]
    _qv_install_guard()
    try:
        module = _qv_load_student(file_path, _qv_payload.get("vars", {}))
    except _QvStop as stop:
        _qv_fail(stop.error_type, stop.message)
    # The guard stays on: it also governs imports made inside the call.
    try:
        value = _qv_function(module, func_name, len(args))(*args)
        result = _qv_json_utf8({"ok": True, "value": value, "type": type(value).__name__})
    except Exception as err:
        _qv_fail(type(err).__name__, _qv_text(err))
    _qv_emit(result)


_qv_call_function()
