// Our texts as Python str: bytes read as UTF-8, every invalid sequence
// replaced by U+FFFD (file names and student ids need not be valid UTF-8).
#pragma once

#include "py_ref.hpp"

#include <string_view>

namespace quorvel_py {

inline PyRef py_str(std::string_view text) {
  return PyRef(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// Sets `type` with `text` as its message; returns null for the caller to pass on.
inline PyObject* raise(PyObject* type, std::string_view text) {
  PyRef message = py_str(text);
  if (message) PyErr_SetObject(type, message.get());
  return nullptr;
}

}  // namespace quorvel_py
