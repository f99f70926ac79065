/*
 * Defines the Python class TestSpec over FrozenClass: each object owns one loaded TestSpec, and
 * its read-only attributes and repr read the spec's meta and its case list through Class::record.
 * test_spec_type builds the type object once as a function-local static, and wrap_test_spec moves
 * a spec into a new object of it.
 */
#include "test_spec_class.hpp"

#include <fmt/format.h>

#include "entry_guard.hpp"
#include "frozen_class.hpp"

namespace quorvel_py {
namespace {

using Class = FrozenClass<PyTestSpec, &PyTestSpec::spec>;

const quorvel_core::models::TestMeta& meta(PyObject* self) { return Class::record(self).meta; }

PyObject* get_name(PyObject* self, void*) {
  return guarded([&] { return py_str(meta(self).name).release(); });
}

PyObject* get_file(PyObject* self, void*) {
  return guarded([&] { return py_str(meta(self).file).release(); });
}

// None when the spec names no function.
PyObject* get_function(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const auto& function = meta(self).function;
    if (!function) Py_RETURN_NONE;
    return py_str(*function).release();
  });
}

PyObject* get_language(PyObject* self, void*) {
  return guarded([&] { return py_str(meta(self).language).release(); });
}

// The count of the spec's cases, e.g. 3 for a spec with three cases.
PyObject* get_num_cases(PyObject* self, void*) {
  return PyLong_FromSize_t(Class::record(self).cases.size());
}

// Texts go in unescaped: a quote inside the name shows as it is.
PyObject* repr(PyObject* self) {
  return guarded([&] {
    const auto& spec = Class::record(self);
    return py_str(fmt::format("TestSpec(name='{}', file='{}', cases={})", spec.meta.name,
                              spec.meta.file, spec.cases.size()))
        .release();
  });
}

// Every setter is null, so each attribute is read-only.
PyGetSetDef attributes[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"file", get_file, nullptr, nullptr, nullptr},
    {"function", get_function, nullptr, nullptr, nullptr},
    {"language", get_language, nullptr, nullptr, nullptr},
    {"num_cases", get_num_cases, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// No methods are given: the class offers only attributes and repr.
PyTypeObject* test_spec_type() {
  static PyTypeObject type = Class::make_type(
      "_quorvel.TestSpec", "A test specification loaded from a TOML file.", repr, attributes, nullptr);
  return &type;
}

PyObject* wrap_test_spec(quorvel_core::models::TestSpec spec) {
  return Class::wrap(test_spec_type(), std::move(spec));
}

}  // namespace quorvel_py
