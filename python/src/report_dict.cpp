#include "report_dict.hpp"

#include "py_containers.hpp"
#include "quorvel_core/models/result_form.hpp"

namespace quorvel_py {
namespace {

using quorvel_core::models::FormRecord;

// Makes the Python value of any value of the form: a new reference, or null
// with the Python error set, nothing more made after the first failure.
struct DictWriter {
  PyObject* operator()(std::string_view text) const { return py_str(text).release(); }
  PyObject* operator()(std::uint64_t count) const { return PyLong_FromUnsignedLongLong(count); }
  PyObject* operator()(double number) const { return PyFloat_FromDouble(number); }

  template <typename T>
  PyObject* operator()(const std::optional<T>& value) const {
    if (!value) Py_RETURN_NONE;
    return (*this)(*value);
  }

  template <typename T>
  PyObject* operator()(const std::vector<T>& items) const {
    return py_list(items, *this);
  }

  template <FormRecord Record>
  PyObject* operator()(const Record& record) const {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    const bool complete = for_each_member(record, [&](const char* name, const auto& value) {
      PyRef member((*this)(value));
      return member && PyDict_SetItemString(dict.get(), name, member.get()) == 0;
    });
    return complete ? dict.release() : nullptr;
  }
};

}  // namespace

PyObject* report_to_dict(const quorvel_core::models::StudentReport& report) {
  return DictWriter{}(report);
}

}  // namespace quorvel_py
