// run(...) and grade(...): argument conversion around the grading run, and
// the two shapes of its result (report dicts, StudentResult objects).
#include "arguments.hpp"
#include "entry_guard.hpp"
#include "grading_run.hpp"
#include "module_functions.hpp"
#include "py_containers.hpp"
#include "report_dict.hpp"
#include "student_result.hpp"

namespace quorvel_py {
namespace {

using quorvel_core::models::StudentReport;

// Converts in parameter order; an omitted keyword keeps the request's default.
std::optional<GradingRequest> grading_request(PyObject* submissions, PyObject* tests,
                                              PyObject* timeout, PyObject* python) {
  // Starts from the request's defaults, so timeout and python are overwritten only when their
  // keyword was passed.
  GradingRequest request;
  // Conversion stops at the first bad argument, so a later argument is not checked once an earlier
  // one fails; the argument's name goes to the converter with it.
  auto submission_dirs = text_list_arg(submissions, "submissions");
  if (!submission_dirs) return std::nullopt;
  request.submissions = std::move(*submission_dirs);
  auto tests_dir = text_arg(tests, "tests");
  if (!tests_dir) return std::nullopt;
  request.tests = std::move(*tests_dir);
  // A null pointer here means the keyword was omitted: the parser leaves optional targets
  // untouched.
  if (timeout != nullptr) {
    auto seconds = seconds_arg(timeout, "timeout");
    if (!seconds) return std::nullopt;
    request.timeout = *seconds;
  }
  if (python != nullptr) {
    auto interpreter = text_arg(python, "python");
    if (!interpreter) return std::nullopt;
    request.python = std::move(*interpreter);
  }
  return request;
}

// The body runs inside guarded, as every entry point of these files does.
PyObject* run(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"submissions", "tests", "timeout", "python", nullptr};
    PyObject *submissions = nullptr, *tests = nullptr, *timeout = nullptr, *python = nullptr;
    // In CPython's format, "OO" are the two required arguments and "|$" makes timeout and python
    // optional and keyword-only; "O" hands over borrowed references, so none is released here.
    if (!parse_arguments(args, kwargs, "OO|$OO:run", keywords, &submissions, &tests, &timeout,
                         &python))
      return nullptr;
    const auto request = grading_request(submissions, tests, timeout, python);
    if (!request) return nullptr;
    // The reports come back in a map keyed by student id, which becomes the dict key below.
    auto reports = run_grading(*request);
    if (!reports) return nullptr;

    // Each report is dropped as soon as it is converted.
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    // Erasing each entry advances the loop and frees that report before the next is converted; on
    // a failure the remaining entries go with the map.
    for (auto entry = reports->begin(); entry != reports->end(); entry = reports->erase(entry)) {
      PyRef key = py_str(entry->first);
      if (!key) return nullptr;
      // PyDict_SetItem takes its own references, so key and value are still released by their
      // PyRef owners.
      PyRef value(report_to_dict(entry->second));
      if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
  });
}

PyObject* grade(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // Same parameters as run, plus a keyword-only policy.
    static const char* keywords[] = {"submissions", "tests", "timeout", "python", "policy", nullptr};
    PyObject *submissions = nullptr, *tests = nullptr, *timeout = nullptr, *python = nullptr,
             *policy_value = nullptr;
    if (!parse_arguments(args, kwargs, "OO|$OOO:grade", keywords, &submissions, &tests, &timeout,
                         &python, &policy_value))
      return nullptr;
    const auto request = grading_request(submissions, tests, timeout, python);
    if (!request) return nullptr;
    // "linear" when policy is omitted, as the docstring states.
    std::string policy = "linear";
    if (policy_value != nullptr) {
      auto name = text_arg(policy_value, "policy");
      if (!name) return nullptr;
      policy = std::move(*name);
    }
    auto reports_map = run_grading(*request);
    if (!reports_map) return nullptr;

    // The map is keyed by student id, so the reports come out in the byte
    // order of their ids, the order grade returns them in.
    std::vector<StudentReport> reports;
    reports.reserve(reports_map->size());
    // Moving the reports out leaves the map holding moved-from values; it is not read again.
    for (auto& entry : *reports_map) reports.push_back(std::move(entry.second));
    // The policy is applied to the whole list at once, after every report has been collected.
    apply_template_policy(reports, policy);

    // The lambda takes a non-const reference so each report can be moved into its StudentResult;
    // on a failure py_list releases the partly filled list.
    return py_list(reports, [](StudentReport& report) { return make_student_result(std::move(report)); });
  });
}

}  // namespace

// run takes keyword arguments, so it is cast through a plain function pointer to fit ml_meth;
// METH_KEYWORDS makes the interpreter call it with three arguments. The "--" line turns the first
// docstring line into the signature that inspect shows.
PyMethodDef run_function = {
    "run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run)),
    METH_VARARGS | METH_KEYWORDS,
    "run(submissions, tests, *, timeout=10, python=\"python3\")\n--\n\n"
    "Run tests for all students, returning raw results as dicts."};

// Cast and signature line as for run_function.
PyMethodDef grade_function = {
    "grade", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(grade)),
    METH_VARARGS | METH_KEYWORDS,
    "grade(submissions, tests, *, timeout=10, python=\"python3\", policy=\"linear\")\n--\n\n"
    "Grade all students: run tests + apply grading policy.\n\n"
    "Returns a list of StudentResult objects."};

}  // namespace quorvel_py
