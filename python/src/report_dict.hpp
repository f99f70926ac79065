// A student's report as a dict of plain values (None, int, float, str, list,
// dict), written from the records' one form description in the shape and
// member order of their JSON form, without an intermediate JSON value.
#pragma once

#include "py_ref.hpp"
#include "quorvel_core/models/result.hpp"

namespace quorvel_py {

// A new reference, or null with the Python error set. Only memory can run out:
// every text converts (invalid UTF-8 is replaced) and every value has a Python
// counterpart.
PyObject* report_to_dict(const quorvel_core::models::StudentReport& report);

}  // namespace quorvel_py
