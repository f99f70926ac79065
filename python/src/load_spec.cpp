// load_spec(path): one specification file read into a TestSpec object, with
// its imports exactly as written.
#include "arguments.hpp"
#include "entry_guard.hpp"
#include "module_functions.hpp"
#include "quorvel_core/models/spec.hpp"
#include "quorvel_core/spec_loader.hpp"
#include "test_spec_class.hpp"

namespace quorvel_py {
namespace {

PyObject* load_spec(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"path", nullptr};
    PyObject* path_value = nullptr;
    if (!parse_arguments(args, kwargs, "O:load_spec", keywords, &path_value))
      return nullptr;
    const auto path = text_arg(path_value, "path");
    if (!path) return nullptr;
    // Every failure to read the file is reported as FileNotFoundError.
    auto text = quorvel_core::spec_loader::read_text_file(*path);
    if (!text) return raise(PyExc_FileNotFoundError, text.error());
    auto spec = quorvel_core::models::TestSpec::deserialize(*text);
    if (!spec) return raise(PyExc_ValueError, spec.error().report);
    return wrap_test_spec(std::move(*spec));
  });
}

}  // namespace

PyMethodDef load_spec_function = {
    "load_spec", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(load_spec)),
    METH_VARARGS | METH_KEYWORDS,
    "load_spec(path)\n--\n\nLoad a test specification from a TOML file."};

}  // namespace quorvel_py
