/*
 * Defines the Python class StudentResult over FrozenClass: each object owns one StudentReport, and
 * its attributes, repr and to_dict all read it through Class::record. Every attribute has a null
 * setter, so assigning to one raises AttributeError. student_result_type builds the type object
 * once, as a function-local static, and make_student_result moves a report into a new object of
 * that type.
 */
#include "student_result.hpp"

#include <fmt/format.h>

#include "entry_guard.hpp"
#include "frozen_class.hpp"
#include "py_text.hpp"
#include "report_dict.hpp"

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

// None while the report has no final grade.
PyObject* get_grade(PyObject* self, void*) { return optional_float(Class::record(self).final_grade); }

PyObject* get_passed(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(Class::record(self).total_passed());
}

PyObject* get_total(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(Class::record(self).total_cases());
}

// A percentage: 2 of 3 cases passed gives 66.66666666666666, and a report with no cases gives 0.0.
PyObject* get_pass_rate(PyObject* self, void*) {
  return PyFloat_FromDouble(Class::record(self).pass_rate());
}

// Builds a new dict on each call, so changing the returned dict leaves the report as it was.
PyObject* to_dict(PyObject* self, PyObject*) {
  return guarded([&] { return report_to_dict(Class::record(self)); });
}

// The id goes in unescaped; the grade with one correctly rounded decimal.
PyObject* repr(PyObject* self) {
  // An ungraded report shows grade=None; a grade of 86.66666666666666 shows 86.7 and 0.04 shows
  // 0.0.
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

// METH_NOARGS makes the interpreter reject any argument, e.g. to_dict(1) raises TypeError.
PyMethodDef methods[] = {
    {"to_dict", to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\nReturn the full results as a JSON-serializable dict."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The same static object is readied by the module's initialisation, which must happen before
// make_student_result is used.
PyTypeObject* student_result_type() {
  static PyTypeObject type = Class::make_type(
      "_quorvel.StudentResult", "Grading results for a single student.", repr, attributes, methods);
  return &type;
}

PyObject* make_student_result(StudentReport report) {
  return Class::wrap(student_result_type(), std::move(report));
}

}  // namespace quorvel_py
