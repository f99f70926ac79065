// The class TestSpec: a read-only view of one loaded specification.
#pragma once

#include "py_ref.hpp"
#include "quorvel_core/models/spec.hpp"

namespace quorvel_py {

struct PyTestSpec {
  PyObject_HEAD
  quorvel_core::models::TestSpec spec;
};

PyTypeObject* test_spec_type();

// A new TestSpec object owning `spec`; null with the Python error set.
PyObject* wrap_test_spec(quorvel_core::models::TestSpec spec);

}  // namespace quorvel_py
