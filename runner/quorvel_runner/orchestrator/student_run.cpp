#include "quorvel_runner/orchestrator/student_run.hpp"

#include <algorithm>
#include <map>

#include "quorvel_core/models/case_release.hpp"
#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/stderr_line.hpp"
#include "quorvel_runner/case_outcome.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/chain.hpp"
#include "quorvel_runner/expander.hpp"
#include "quorvel_runner/linter.hpp"
#include "quorvel_runner/oracle.hpp"
#include "quorvel_runner/orchestrator/setup_steps.hpp"

namespace quorvel_runner::orchestrator {

using namespace quorvel_core::models;
using quorvel_core::ReleaseGuard;

namespace {

// Cases whose expected value an oracle was to give and could not: their
// index in the case list, and why.
using UnresolvedCases = std::map<std::size_t, std::string>;

// Expansion, then every case's oracle, before any case runs. A case with an
// expectation of its own keeps it; any other that its oracle gives no value
// becomes an error instead of a verdict against nothing, and the oracle's
// failure is said once per run.
std::vector<TestCase> build_case_list(const python::PythonExecutor& executor, const TestSpec& spec,
                                      UnresolvedCases& unresolved, OnceWarnings& run_warnings) {
  std::vector<TestCase> cases = expander::expand_cases(spec.cases);
  ReleaseGuard release_unfinished(cases);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TestCase& test_case = cases[i];
    const TestCase* parent = oracle::find_parent(spec.cases, test_case.name);
    if (!parent) continue;
    const bool expects_its_own = test_case.expect || test_case.expect_error || test_case.expected_stdout;
    const auto resolved = oracle::resolve_oracle(executor, spec, test_case, parent->parametrize->oracle,
                                                 oracle::argument_names(*parent->parametrize));
    // A case that keeps an expectation of its own lost nothing: nothing to say.
    if (resolved || expects_its_own) continue;
    std::string text = oracle::failure_text(resolved.error());
    run_warnings.warn_once("oracle " + resolved.error().source, "[WARN] " + quorvel_core::line_text(text));
    unresolved.emplace(i, std::move(text));
  }
  release_unfinished.keep();
  return cases;
}

bool uses_chain_mode(const TestSpec& spec, const std::vector<TestCase>& cases) {
  return !spec.meta.imports.empty() ||
         std::ranges::any_of(cases, [](const TestCase& c) { return c.function.has_value(); });
}

CaseResult skipped_for_setup(const TestCase& test_case) {
  return {.case_name = test_case.name,
          .status = TestStatus::Error,
          .failure = FailureDetail{"Skipped: setup step failed", ""},
          .elapsed_ms = 0};
}

std::vector<CaseResult> run_per_case(const python::PythonExecutor& executor, const std::vector<StudentFile>& files,
                                     const TestSpec& spec, std::vector<TestCase>& cases,
                                     const UnresolvedCases& unresolved, const SetupOutcome& setup,
                                     std::uint64_t timeout_secs) {
  std::vector<CaseResult> results;
  results.reserve(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TestCase& test_case = cases[i];
    if (setup.failed) {
      results.push_back(skipped_for_setup(test_case));
      continue;
    }
    if (const auto found = unresolved.find(i); found != unresolved.end()) {
      results.push_back(python::error_case_result(test_case, found->second, 0));
      continue;
    }
    // Each case runs once: its arguments are resolved in place, with no copy
    // of the whole case (generated arguments can be as large as memory).
    auto resolved = resolve::resolve_args(test_case.args, setup.context);
    quorvel_core::release(test_case.args);
    test_case.args = std::move(resolved);
    results.push_back(
        python::execute_case(executor, files, spec, test_case, test_case.timeout.value_or(timeout_secs)));
    // Bounded here, not by execute_case: setup steps and oracles read a whole
    // returned value from its result.
    bound_case_texts(results.back());
  }
  return results;
}

}  // namespace

StudentReport run_student(const python::PythonExecutor& executor, const std::string& student_id,
                          const std::vector<StudentFile>& files, const std::vector<TestSpec>& specs,
                          std::uint64_t timeout_secs, OnceWarnings& run_warnings) {
  StudentReport report{.student_id = student_id, .backend_name = "python"};
  for (const auto& spec : specs) {
    SetupOutcome setup = run_setup_steps(executor, files, spec, timeout_secs);
    // Step values are read from what children printed: released without allocating.
    const ReleaseGuard release_setup(setup.context);
    UnresolvedCases unresolved;
    std::vector<TestCase> cases = build_case_list(executor, spec, unresolved, run_warnings);
    // Generated arguments can be as large as memory: released without allocating.
    const ReleaseGuard release_cases(cases);
    TestResult result{.spec_name = spec.meta.name};
    if (uses_chain_mode(spec, cases)) {
      // The case harness runs the function setup steps again itself; a chain
      // runs every case, so that later ones see the state earlier ones left.
      result.cases = python::execute_chain(executor, files, spec, cases, timeout_secs);
      for (const auto& [i, message] : unresolved) result.cases[i] = python::error_case_result(cases[i], message, 0);
    } else {
      result.cases = run_per_case(executor, files, spec, cases, unresolved, setup, timeout_secs);
    }
    report.test_results.push_back(std::move(result));
  }

  const auto linted = std::ranges::find_if(specs, [](const TestSpec& s) { return s.lint.has_value(); });
  if (linted != specs.end() && !files.empty()) {
    auto lint = linter::run_lint(*linted->lint, files.front().path);
    if (lint.failure_warning) run_warnings.warn_once(linted->lint->command, *lint.failure_warning);
    report.lint_score = lint.score;
  }
  return report;
}

}  // namespace quorvel_runner::orchestrator
