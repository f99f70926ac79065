// Initialisation of the module _quorvel: its two classes, then its four
// functions, each also listed in __all__. The module can be initialised
// only once per process.
#include "entry_guard.hpp"
#include "module_functions.hpp"
#include "student_result.hpp"
#include "test_spec_class.hpp"

namespace quorvel_py {
namespace {

// A state size of 0 (no state), not -1: with -1 the interpreter would make
// every later module of this name (a re-import, a subinterpreter's import)
// from a copy of the first one's namespace without calling the entry point,
// so the refusal below could never run.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_quorvel", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Binds `value` to `name` in the module and appends the name to __all__.
// The module's dict is set directly: it takes no reference from the caller,
// on every interpreter version the module builds for.
bool add_export(PyObject* module, const char* name, PyObject* value) {
  PyObject* namespace_dict = PyModule_GetDict(module);              // borrowed
  PyObject* all = PyDict_GetItemString(namespace_dict, "__all__");  // borrowed
  if (all == nullptr) {
    PyRef new_all(PyList_New(0));
    if (!new_all || PyDict_SetItemString(namespace_dict, "__all__", new_all.get()) < 0) return false;
    all = new_all.get();
  }
  PyRef exported_name(PyUnicode_FromString(name));
  return exported_name && PyDict_SetItemString(namespace_dict, name, value) == 0 &&
         PyList_Append(all, exported_name.get()) == 0;
}

bool add_class(PyObject* module, const char* name, PyTypeObject* type) {
  return PyType_Ready(type) == 0 && add_export(module, name, reinterpret_cast<PyObject*>(type));
}

bool add_function(PyObject* module, PyMethodDef* definition) {
  PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  PyRef function(PyCFunction_NewEx(definition, module, module_name.get()));
  return function && add_export(module, definition->ml_name, function.get());
}

PyObject* initialise() {
  // The classes are static objects shared by every use of the module in this process.
  static bool initialised = false;
  if (initialised) {
    PyErr_SetString(PyExc_ImportError,
                    "_quorvel may be initialised only once per interpreter process");
    return nullptr;
  }
  PyRef module(PyModule_Create(&module_definition));
  if (!module) return nullptr;
  PyObject* m = module.get();
  const bool complete = add_class(m, "TestSpec", test_spec_type()) &&
                        add_class(m, "StudentResult", student_result_type()) &&
                        add_function(m, &discover_function) &&
                        add_function(m, &load_spec_function) &&
                        add_function(m, &run_function) && add_function(m, &grade_function);
  if (!complete) return nullptr;
  initialised = true;
  return module.release();
}

}  // namespace
}  // namespace quorvel_py

PyMODINIT_FUNC PyInit__quorvel() { return quorvel_py::guarded(quorvel_py::initialise); }
