/*
 * Converts a JSON value into a new Python object by switching on its kind, and recurses through
 * arrays and objects by way of the list and dict helpers.
 */
#include "json_to_py.hpp"

#include <cstdint>
#include <limits>

#include "py_containers.hpp"

namespace quorvel_py {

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
      // Each array element, and below each object value, is converted by this same function in
      // turn.
      return py_list(value, json_to_py);
    case Kind::object:
      return py_dict(value.items(), json_to_py);
    // Binary and discarded values have no Python counterpart and fall through to the ValueError
    // below.
    case Kind::binary:
    case Kind::discarded:
      break;
  }
  PyErr_SetString(PyExc_ValueError, "JSON value has no Python form");
  return nullptr;
}

}  // namespace quorvel_py
