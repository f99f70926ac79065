// The grading run behind run and grade: discovery, then the specifications,
// then every student on worker threads that live only for this call and stop
// as soon as a signal handler raises.
#include "grading_run.hpp"

#include <filesystem>

#include "entry_guard.hpp"
#include "py_text.hpp"

#include "quorvel_core/discovery/discover.hpp"
#include "quorvel_core/grading.hpp"
#include "quorvel_core/spec_loader.hpp"
#include "quorvel_runner/orchestrator/run_all.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_py {

namespace {

std::nullopt_t raise_runtime_error(const std::string& text) {
  raise(PyExc_RuntimeError, text);
  return std::nullopt;
}

}  // namespace

std::optional<ReportsMap> run_grading(const GradingRequest& request) {
  // The calling thread keeps the interpreter lock and runs the signal
  // handlers while it unpacks and while it waits: a handler that raises
  // (Ctrl-C) stops the run, and its exception is set.
  const std::vector<std::filesystem::path> roots(request.submissions.begin(), request.submissions.end());
  auto submissions = quorvel_core::discovery::discover_submissions(roots, std::nullopt, signal_handler_raised);
  if (!submissions) {
    if (submissions.error().kind == quorvel_core::discovery::DiscoveryError::Kind::Stopped) return std::nullopt;
    return raise_runtime_error(submissions.error().fmt());
  }

  auto specs = quorvel_core::spec_loader::load_specs_from_dir(request.tests);
  if (!specs) return raise_runtime_error(specs.error().fmt());

  const auto executor = quorvel_runner::python::PythonExecutor::create(request.python);
  auto reports = quorvel_runner::orchestrator::run_all(*submissions, *specs, executor, request.timeout, std::nullopt,
                                                       signal_handler_raised);
  if (!reports) {
    using Kind = quorvel_runner::orchestrator::PoolError::Kind;
    if (reports.error().kind == Kind::Stopped) return std::nullopt;  // the handler's exception is set
    return raise_runtime_error(reports.error().message);
  }
  return std::move(*reports);
}

void apply_template_policy(std::vector<quorvel_core::models::StudentReport>& reports, const std::string& policy) {
  quorvel_core::grading::apply_grading(reports, quorvel_core::grading::policy_from_argument(policy));
}

}  // namespace quorvel_py
