// PLACEHOLDER until the orchestration lands: both entries below are to be
// replaced by the real grading run (discover_submissions, load_specs_from_dir,
// PythonExecutor, run_all) and apply_grading with a template policy
// (minimum 60.0, maximum 100.0).
#include "grading_run.hpp"

namespace quorvel_py {

std::optional<ReportsMap> run_grading(const GradingRequest&) {
  PyErr_SetString(PyExc_RuntimeError, "not implemented");
  return std::nullopt;
}

void apply_template_policy(std::vector<quorvel_core::models::StudentReport>&, const std::string&) {}

}  // namespace quorvel_py
