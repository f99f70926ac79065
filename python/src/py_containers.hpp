// Python lists and dicts filled from C++ ranges. `convert` returns a new
// reference or null with the Python error set; on the first null the partly
// filled container is released and null is returned.
#pragma once

#include "py_text.hpp"

#include <iterator>

namespace quorvel_py {

template <typename Range, typename Convert>
PyObject* py_list(Range&& items, Convert&& convert) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  if (!list) return nullptr;
  Py_ssize_t index = 0;
  for (auto&& item : items) {
    PyObject* value = convert(item);
    if (value == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), index++, value);
  }
  return list.release();
}

// A dict of `pairs` (text key, value), its keys as py_str makes them.
template <typename Pairs, typename Convert>
PyObject* py_dict(const Pairs& pairs, Convert&& convert) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : pairs) {
    PyRef py_key = py_str(key);
    if (!py_key) return nullptr;
    PyRef py_value(convert(value));
    if (!py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace quorvel_py
