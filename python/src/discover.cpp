// discover(paths): every student's discovered files, as plain strings.
#include <filesystem>

#include "arguments.hpp"
#include "entry_guard.hpp"
#include "module_functions.hpp"
#include "py_containers.hpp"
#include "quorvel_core/discovery/discover.hpp"

namespace quorvel_py {
namespace {

PyObject* discover(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"paths", nullptr};
    PyObject* paths_value = nullptr;
    if (!parse_arguments(args, kwargs, "O:discover", keywords, &paths_value))
      return nullptr;
    const auto paths = text_list_arg(paths_value, "paths");
    if (!paths) return nullptr;

    const std::vector<std::filesystem::path> roots(paths->begin(), paths->end());
    // The calling thread holds the interpreter lock: a signal handler that
    // raises (Ctrl-C) stops the unpacking, and its exception is the result.
    const auto submissions = quorvel_core::discovery::discover_submissions(roots, std::nullopt, signal_handler_raised);
    if (!submissions) {
      if (submissions.error().kind == quorvel_core::discovery::DiscoveryError::Kind::Stopped) return nullptr;
      return raise(PyExc_RuntimeError, submissions.error().fmt());
    }

    return py_dict(*submissions, [](const std::vector<quorvel_core::models::StudentFile>& files) {
      return py_list(files, [](const auto& file) { return py_str(file.path.native()).release(); });
    });
  });
}

}  // namespace

PyMethodDef discover_function = {
    "discover", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(discover)),
    METH_VARARGS | METH_KEYWORDS,
    "discover(paths)\n--\n\nDiscover student submission files in the given directories.\n\n"
    "Returns a dict mapping student IDs to lists of file paths."};

}  // namespace quorvel_py
