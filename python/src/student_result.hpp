// The class StudentResult: a read-only view of one graded student's report.
#pragma once

#include "py_ref.hpp"
#include "quorvel_core/models/result.hpp"

namespace quorvel_py {

struct PyStudentResult {
  PyObject_HEAD
  quorvel_core::models::StudentReport report;
};

PyTypeObject* student_result_type();

// A new StudentResult object owning `report`; null with the Python error set.
// Call with the interpreter lock held, after the module has been initialised.
PyObject* make_student_result(quorvel_core::models::StudentReport report);

}  // namespace quorvel_py
