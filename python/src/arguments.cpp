/*
 * Converts the interpreter's call arguments into C++ values for the module functions: keyword
 * names are checked against the parameter list before the interpreter's own parser runs, then str,
 * list-of-str and integer arguments are converted one at a time. Each converter either returns the
 * value or sets a Python exception and returns nothing, so a caller only has to return null when
 * the result is empty.
 */
#include "arguments.hpp"

#include <algorithm>
#include <cstring>

namespace quorvel_py {
namespace {

// A length hint larger than this is not trusted for reserving memory.
constexpr Py_ssize_t max_reserved_items = 4096;

// Uses the UTF-8 form the interpreter keeps for the string; a string it cannot encode, such as one
// with a lone surrogate, gives nothing with the error already set.
std::optional<std::string> utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

bool keyword_names_valid(PyObject* args, PyObject* kwargs, const char* format,
                         const char* const* keywords) {
  if (kwargs == nullptr) return true;
  // The parameters that may come by position are the format's units before
  // "$" (keyword-only) or ":" (the function's name); "|" only marks defaults.
  Py_ssize_t positional_parameters = 0;
  const char* unit = format;
  // For "OO|O$O:run" the loop counts three units, skipping the "|" and stopping at "$".
  for (; *unit != '\0' && *unit != '$' && *unit != ':'; ++unit)
    if (*unit != '|') ++positional_parameters;
  const char* function = std::strchr(unit, ':');
  function = function == nullptr ? "function" : function + 1;
  // Only parameters actually filled by position can clash with a keyword: with three positional
  // parameters but one positional argument, only index 0 can.
  const Py_ssize_t positional = std::min(PyTuple_GET_SIZE(args), positional_parameters);
  Py_ssize_t position = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    // Non-str keys are left to the interpreter's parser, which refuses them.
    if (!PyUnicode_Check(key)) continue;
    Py_ssize_t index = 0;
    while (keywords[index] != nullptr && PyUnicode_CompareWithASCIIString(key, keywords[index]) != 0)
      ++index;
    if (keywords[index] == nullptr) {
      PyErr_Format(PyExc_TypeError, "'%U' is an invalid keyword argument for %s()", key, function);
      return false;
    }
    // The clash is reported with a 1-based position, so the first parameter given both ways shows
    // as (1).
    if (index < positional) {
      PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zd)",
                   function, keywords[index], index + 1);
      return false;
    }
  }
  return true;
}

std::optional<std::string> text_arg(PyObject* value, const char* name) {
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s: expected str, got %s", name, Py_TYPE(value)->tp_name);
    return std::nullopt;
  }
  return utf8_of(value);
}

std::optional<std::vector<std::string>> text_list_arg(PyObject* value, const char* name) {
  if (PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s: a str is not accepted as a list of str", name);
    return std::nullopt;
  }
  if (!PySequence_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s: '%s' object cannot be taken as a sequence", name,
                 Py_TYPE(value)->tp_name);
    return std::nullopt;
  }
  std::vector<std::string> items;
  // The length only sizes the reservation; an object without a length can still be iterated, so
  // that failure is cleared.
  const Py_ssize_t hint = PyObject_Length(value);
  if (hint < 0)
    PyErr_Clear();
  else
    items.reserve(static_cast<std::size_t>(std::min(hint, max_reserved_items)));

  PyRef iterator(PyObject_GetIter(value));
  if (!iterator) return std::nullopt;
  // PyIter_Next returns null both at the end and on error, so a pending error is checked after the
  // loop to tell the two apart.
  while (PyRef item{PyIter_Next(iterator.get())}) {
    if (!PyUnicode_Check(item.get())) {
      PyErr_Format(PyExc_TypeError, "%s: items must be str, got %s", name,
                   Py_TYPE(item.get())->tp_name);
      return std::nullopt;
    }
    auto text = utf8_of(item.get());
    if (!text) return std::nullopt;
    items.push_back(std::move(*text));
  }
  if (PyErr_Occurred()) return std::nullopt;
  return items;
}

std::optional<std::uint64_t> seconds_arg(PyObject* value, const char* name) {
  if (!PyIndex_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s: expected an integer, got %s", name, Py_TYPE(value)->tp_name);
    return std::nullopt;
  }
  PyRef index(PyNumber_Index(value));
  if (!index) return std::nullopt;
  const unsigned long long seconds = PyLong_AsUnsignedLongLong(index.get());
  // The all-ones value is both a valid result (2^64 - 1) and the failure marker, so only a pending
  // error means failure; negative or too large integers raise OverflowError.
  if (seconds == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace quorvel_py
