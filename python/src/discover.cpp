// discover(paths): every student's discovered files, as plain strings.
#include <filesystem>

#include "arguments.hpp"
#include "entry_guard.hpp"
#include "module_functions.hpp"
#include "quorvel_core/discovery/discover.hpp"

namespace quorvel_py {
namespace {

PyObject* files_to_py(const std::vector<quorvel_core::models::StudentFile>& files) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(files.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < files.size(); ++i) {
    PyRef path = py_str(files[i].path.native());
    if (!path) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), path.release());
  }
  return list.release();
}

PyObject* discover(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"paths", nullptr};
    PyObject* paths_value = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:discover", const_cast<char**>(keywords),
                                     &paths_value))
      return nullptr;
    const auto paths = text_list_arg(paths_value, "paths");
    if (!paths) return nullptr;

    const std::vector<std::filesystem::path> roots(paths->begin(), paths->end());
    const auto submissions = quorvel_core::discovery::discover_submissions(roots, std::nullopt);
    if (!submissions) return raise(PyExc_RuntimeError, submissions.error().fmt());

    PyRef result(PyDict_New());
    if (!result) return nullptr;
    for (const auto& [student_id, files] : *submissions) {
      PyRef key = py_str(student_id);
      PyRef value(files_to_py(files));
      if (!key || !value || PyDict_SetItem(result.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return result.release();
  });
}

}  // namespace

PyMethodDef discover_function = {
    "discover", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(discover)),
    METH_VARARGS | METH_KEYWORDS,
    "discover(paths)\n--\n\nDiscover student submission files in the given directories.\n\n"
    "Returns a dict mapping student IDs to lists of file paths."};

}  // namespace quorvel_py
