#include "student_result.hpp"

#include <fmt/format.h>

#include <cmath>

#include "entry_guard.hpp"
#include "frozen_class.hpp"
#include "py_containers.hpp"

namespace quorvel_py {
namespace {

using quorvel_core::models::StudentReport;
using Class = FrozenClass<PyStudentResult, &PyStudentResult::report>;

PyObject* optional_float(const std::optional<double>& value) {
  if (!value) Py_RETURN_NONE;
  return PyFloat_FromDouble(*value);
}

PyObject* get_student_id(PyObject* self, void*) {
  return guarded([&] { return py_str(Class::record(self).student_id).release(); });
}

PyObject* get_name(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const auto& name = Class::record(self).student_name;
    if (!name) Py_RETURN_NONE;
    return py_str(*name).release();
  });
}

PyObject* get_grade(PyObject* self, void*) { return optional_float(Class::record(self).final_grade); }

PyObject* get_passed(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(Class::record(self).total_passed());
}

PyObject* get_total(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(Class::record(self).total_cases());
}

PyObject* get_pass_rate(PyObject* self, void*) {
  return PyFloat_FromDouble(Class::record(self).pass_rate());
}

PyObject* to_dict(PyObject* self, PyObject*) {
  return guarded([&] { return report_to_dict(Class::record(self)); });
}

// The id goes in unescaped; the grade with one correctly rounded decimal.
PyObject* repr(PyObject* self) {
  return guarded([&] {
    const auto& report = Class::record(self);
    const std::string grade =
        report.final_grade ? fmt::format("{:.1f}", *report.final_grade) : std::string("None");
    return py_str(fmt::format("StudentResult(id='{}', grade={}, passed={}/{})", report.student_id,
                              grade, report.total_passed(), report.total_cases()))
        .release();
  });
}

PyGetSetDef attributes[] = {
    {"student_id", get_student_id, nullptr, nullptr, nullptr},
    {"name", get_name, nullptr, nullptr, nullptr},
    {"grade", get_grade, nullptr, nullptr, nullptr},
    {"passed", get_passed, nullptr, nullptr, nullptr},
    {"total", get_total, nullptr, nullptr, nullptr},
    {"pass_rate", get_pass_rate, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"to_dict", to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\nReturn the full results as a JSON-serializable dict."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* student_result_type() {
  static PyTypeObject type = Class::make_type(
      "_quorvel.StudentResult", "Grading results for a single student.", repr, attributes, methods);
  return &type;
}

PyObject* make_student_result(StudentReport report) {
  return Class::wrap(student_result_type(), std::move(report));
}

namespace {

using quorvel_core::models::CaseResult;
using quorvel_core::models::FailureDetail;
using quorvel_core::models::TestResult;

// Sets `key` of `dict` to `value`, a new reference or null with the error
// set; false on failure. Chained with || so that nothing more is made after
// a failure.
bool set_member(PyObject* dict, const char* key, PyObject* value) {
  PyRef owned(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

PyObject* optional_text(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return py_str(*text).release();
}

PyObject* optional_count(const std::optional<std::uint64_t>& count) {
  if (!count) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*count);
}

// As the JSON form writes a float: None when absent or not finite.
PyObject* optional_finite(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) Py_RETURN_NONE;
  return PyFloat_FromDouble(*value);
}

PyObject* failure_to_dict(const std::optional<FailureDetail>& failure) {
  if (!failure) Py_RETURN_NONE;
  PyRef dict(PyDict_New());
  if (!dict || !set_member(dict.get(), "details", py_str(failure->details).release()) ||
      !set_member(dict.get(), "message", py_str(failure->message).release()))
    return nullptr;
  return dict.release();
}

PyObject* case_to_dict(const CaseResult& result) {
  PyRef dict(PyDict_New());
  if (!dict || !set_member(dict.get(), "actual", optional_text(result.actual)) ||
      !set_member(dict.get(), "case_name", py_str(result.case_name).release()) ||
      !set_member(dict.get(), "elapsed_ms", optional_count(result.elapsed_ms)) ||
      !set_member(dict.get(), "expected", optional_text(result.expected)) ||
      !set_member(dict.get(), "failure", failure_to_dict(result.failure)) ||
      !set_member(dict.get(), "status", py_str(quorvel_core::models::status_text(result.status)).release()))
    return nullptr;
  return dict.release();
}

PyObject* test_result_to_dict(const TestResult& result) {
  PyRef dict(PyDict_New());
  if (!dict || !set_member(dict.get(), "cases", py_list(result.cases, case_to_dict)) ||
      !set_member(dict.get(), "spec_name", py_str(result.spec_name).release()))
    return nullptr;
  return dict.release();
}

}  // namespace

PyObject* report_to_dict(const StudentReport& report) {
  PyRef dict(PyDict_New());
  if (!dict || !set_member(dict.get(), "backend_name", optional_text(report.backend_name)) ||
      !set_member(dict.get(), "final_grade", optional_finite(report.final_grade)) ||
      !set_member(dict.get(), "lint_score", optional_finite(report.lint_score)) ||
      !set_member(dict.get(), "student_id", py_str(report.student_id).release()) ||
      !set_member(dict.get(), "student_name", optional_text(report.student_name)) ||
      !set_member(dict.get(), "test_results", py_list(report.test_results, test_result_to_dict)))
    return nullptr;
  return dict.release();
}

}  // namespace quorvel_py
