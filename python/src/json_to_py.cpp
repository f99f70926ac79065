#include "json_to_py.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "py_text.hpp"

namespace quorvel_py {
namespace {

PyObject* array_to_py(const quorvel_core::Json& array) {
  // Every element is made before the list, which then has exactly that many slots.
  std::vector<PyRef> items;
  items.reserve(array.size());
  for (const auto& element : array) {
    PyRef item(json_to_py(element));
    if (!item) return nullptr;
    items.push_back(std::move(item));
  }
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
  return list.release();
}

PyObject* object_to_py(const quorvel_core::Json& object) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, member] : object.items()) {
    PyRef py_key = py_str(key);
    if (!py_key) return nullptr;
    PyRef py_value(json_to_py(member));
    if (!py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace

PyObject* json_to_py(const quorvel_core::Json& value) {
  using Kind = quorvel_core::Json::value_t;
  switch (value.type()) {
    case Kind::null:
      Py_RETURN_NONE;
    case Kind::boolean:
      return PyBool_FromLong(value.get<bool>() ? 1 : 0);
    case Kind::number_integer:
      return PyLong_FromLongLong(value.get<std::int64_t>());
    case Kind::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // Above the signed range an unsigned integer comes out as the nearest double.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return PyFloat_FromDouble(static_cast<double>(number));
      return PyLong_FromUnsignedLongLong(number);
    }
    case Kind::number_float:
      return PyFloat_FromDouble(value.get<double>());
    case Kind::string:
      return py_str(value.get_ref<const std::string&>()).release();
    case Kind::array:
      return array_to_py(value);
    case Kind::object:
      return object_to_py(value);
    case Kind::binary:
    case Kind::discarded:
      break;
  }
  PyErr_SetString(PyExc_ValueError, "JSON value has no Python form");
  return nullptr;
}

}  // namespace quorvel_py
