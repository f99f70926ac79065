// Module initialisation of _quorvel.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef quorvel_module = {
    PyModuleDef_HEAD_INIT, "_quorvel", "Grades students' programming submissions.", -1,
    nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__quorvel() { return PyModule_Create(&quorvel_module); }
