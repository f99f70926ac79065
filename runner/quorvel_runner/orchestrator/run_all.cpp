#include "quorvel_runner/orchestrator/run_all.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "quorvel_core/stderr_line.hpp"
#include "quorvel_runner/harness_launch.hpp"
#include "quorvel_runner/orchestrator/descriptor_budget.hpp"
#include "quorvel_runner/orchestrator/student_run.hpp"

namespace quorvel_runner::orchestrator {

using namespace quorvel_core::models;

std::expected<Reports, PoolError> run_all(const Submissions& submissions, const std::vector<TestSpec>& specs,
                                          const python::PythonExecutor& executor, std::uint64_t timeout_secs,
                                          std::optional<std::size_t> max_concurrency, const StopCheck& should_stop) {
  using Outcome = std::pair<std::string, StudentReport>;
  // As many workers as the descriptors free now hold, checked before any
  // child starts: a run that cannot hold one says so rather than charge its
  // students for children that fail to start.
  std::size_t workers = max_concurrency.value_or(available_parallelism());
  if (const auto room = descriptor_room()) {
    const std::size_t fit = workers_within(room->free);
    if (fit == 0 && !submissions.empty())
      return std::unexpected(PoolError{PoolError::Kind::CannotStart, too_few_descriptors_text(*room)});
    workers = std::min(workers, fit);
  }
  // Compiled once for the whole run and shared by every student's executor;
  // dropped with the run. The compile is a job of its own, so that a stop
  // kills an interpreter that stalls on it.
  std::vector<Job<std::shared_ptr<const python::CompiledHarnesses>>> compile;
  compile.push_back([&executor] { return python::compile_harnesses(executor); });
  auto compiled = run_jobs(std::move(compile), 1, should_stop);
  if (!compiled) return std::unexpected(compiled.error());
  const auto compiled_harnesses = compiled->front().value_or(nullptr);
  OnceWarnings run_warnings;
  std::vector<Job<Outcome>> jobs;
  jobs.reserve(submissions.size());
  for (const auto& [student_id, files] : submissions) {
    // Each task takes its own copies when it starts, so students share nothing
    // but the workers and only the running ones hold copies.
    jobs.push_back([&student_id, &files, &specs, &executor, &compiled_harnesses, &run_warnings,
                    timeout_secs]() -> Outcome {
      try {
        const auto own_specs = specs;
        const auto own_files = files;
        auto student_executor = python::PythonExecutor::create(executor.python_path);
        student_executor.compiled_harnesses = compiled_harnesses;
        return {student_id,
                run_student(student_executor, student_id, own_files, own_specs, timeout_secs, run_warnings)};
      } catch (const std::exception& error) {
        // The student is left out of the reports; say so rather than lose them silently.
        quorvel_core::write_stderr_line(
            fmt::format("[WARN] Grading of student {} ended abnormally: {}", quorvel_core::line_text(student_id),
                        quorvel_core::line_text(std::string_view(error.what()))));
        throw;
      }
    });
  }

  auto slots = run_jobs(std::move(jobs), workers, should_stop);
  if (!slots) return std::unexpected(slots.error());
  Reports reports;
  for (auto& slot : *slots) {
    if (slot) reports.insert_or_assign(std::move(slot->first), std::move(slot->second));
  }
  return reports;
}

}  // namespace quorvel_runner::orchestrator
