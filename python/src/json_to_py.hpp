// JSON values as plain Python values (None, bool, int, float, str, list, dict).
#pragma once

#include "py_ref.hpp"
#include "quorvel_core/json.hpp"

namespace quorvel_py {

// A new reference, or null with the Python error set; nothing partial is kept.
PyObject* json_to_py(const quorvel_core::Json& value);

}  // namespace quorvel_py
