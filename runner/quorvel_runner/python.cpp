/*
 * Builds sandboxed interpreter commands and turns the outcome of process::run either into a
 * SpawnOutcome for harness runs or into a graded CaseResult for input/output cases. The executor's
 * fields fix the interpreter and the limits; sandboxed_cmd makes a Command of them that callers
 * extend with arguments before spawn_with_timeout or await_child_output runs it. Both paths word a
 * failed start through spawn_failure_text.
 */
#include "quorvel_runner/python.hpp"

#include <fmt/format.h>

#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/text/utf8.hpp"
#include "quorvel_runner/case_outcome.hpp"
#include "quorvel_runner/process/program_search.hpp"

namespace quorvel_runner::python {

namespace models = quorvel_core::models;

std::string resolve_python_path(std::string_view python) {
  if (python.starts_with('/')) return std::string(python);
  auto found = process::find_program(std::string(python));
  // If the search finds nothing, or finds a path that is not valid UTF-8, the name stays exactly
  // as given.
  if (!found || !quorvel_core::text::is_valid_utf8(*found)) return std::string(python);
  return std::move(*found);
}

PythonExecutor PythonExecutor::create(std::string_view python) {
  return PythonExecutor{.python_path = resolve_python_path(python)};
}

process::Command PythonExecutor::sandboxed_cmd() const {
  // With the defaults the limits are 30 CPU seconds, 10 MiB files (10485760 bytes), 64 open files,
  // 64 processes and 512 MiB of address space (536870912 bytes); each collected stream gets the
  // same 10485760 bytes.
  return process::Command{
      .program = python_path,
      .environment = process::Environment{{"PATH", "/usr/bin:/usr/local/bin:/opt/homebrew/bin"},
                                          {"HOME", "/tmp"},
                                          {"PYTHONDONTWRITEBYTECODE", "1"}},
      .input = process::Input::null(),
      .limits = sandbox::SandboxLimits{.cpu_secs = cpu_secs,
                                       .file_size_bytes = file_size_mb * sandbox::mib,
                                       .open_files = max_open_files,
                                       .processes = max_processes,
                                       .address_space_bytes = memory_mb * sandbox::mib},
      .own_process_group = true,
      .output_limit = file_size_mb * sandbox::mib,
  };
}

SpawnOutcome PythonExecutor::spawn_with_timeout(const process::Command& command, std::uint64_t timeout_secs) const {
  auto outcome = process::run(command, timeout_secs);
  if (auto* exited = std::get_if<process::Exited>(&outcome)) return std::move(*exited);
  if (auto* timed_out = std::get_if<process::TimedOut>(&outcome)) return *timed_out;
  if (auto* exceeded = std::get_if<process::OutputLimitExceeded>(&outcome)) return std::move(*exceeded);
  if (auto* wait_failed = std::get_if<process::WaitFailed>(&outcome)) return *wait_failed;
  // Every other alternative is passed on as it is; what remains becomes a SpawnFailure carrying
  // failure_error's code and the program that was started.
  return SpawnFailure{*process::failure_error(outcome), command.program};
}

std::string spawn_failure_text(std::string_view program, std::error_code error) {
  return fmt::format("Failed to spawn python '{}': {}", quorvel_core::text::decode_lossy(program),
                     quorvel_core::os_error_text(error));
}

std::optional<std::string> harness_failure_text(const SpawnOutcome& outcome) {
  if (const auto* failure = std::get_if<SpawnFailure>(&outcome))
    return spawn_failure_text(failure->program, failure->error);
  if (const auto* wait_failed = std::get_if<process::WaitFailed>(&outcome))
    return fmt::format("Process error: {}", quorvel_core::os_error_text(wait_failed->error));
  return std::nullopt;
}

models::CaseResult PythonExecutor::await_child_output(process::Command command, const models::TestCase& test_case,
                                                      std::uint64_t timeout_secs,
                                                      std::chrono::steady_clock::time_point start) const {
  // A case without stdin keeps the command's own input, which is empty when the command comes from
  // sandboxed_cmd.
  if (test_case.stdin) command.input = process::Input::of(*test_case.stdin);
  command.keep_stderr = false;  // only standard output is judged
  auto outcome = process::run(command, timeout_secs);
  // Taken once, after run returns, for every outcome except a timeout, which counts to the moment
  // it recorded.
  const auto now = std::chrono::steady_clock::now();

  // Harness failures come first and are reported as errors, not as wrong answers.
  if (const auto* start_failed = std::get_if<process::StartFailed>(&outcome))
    return error_case_result(test_case, spawn_failure_text(command.program, start_failed->error),
                             elapsed_ms_since(start, now));
  if (const auto* wait_failed = std::get_if<process::WaitFailed>(&outcome))
    return error_case_result(
        test_case, fmt::format("Process error: {}", quorvel_core::os_error_text(wait_failed->error)),
        elapsed_ms_since(start, now));
  if (const auto* exceeded = std::get_if<process::OutputLimitExceeded>(&outcome))
    return error_case_result(test_case, process::output_limit_text(*exceeded), elapsed_ms_since(start, now));
  if (const auto* timed_out = std::get_if<process::TimedOut>(&outcome))
    return {.case_name = test_case.name,
            .status = models::TestStatus::Timeout,
            .expected = test_case.expected_stdout,
            .failure = models::FailureDetail{fmt::format("Timed out after {}s", timeout_secs), ""},
            .elapsed_ms = elapsed_ms_since(start, timed_out->at)};

  auto& exited = std::get<process::Exited>(outcome);
  std::string actual = quorvel_core::text::decode_lossy(std::move(exited.stdout_bytes));
  std::string expected = test_case.expected_stdout.value_or("");
  models::CaseResult result{.case_name = test_case.name, .elapsed_ms = elapsed_ms_since(start, now)};
  // The comparison is exact after lossy decoding, with no trimming: expected "4\n" against printed
  // "4" fails, and a case without expected_stdout passes only when nothing was printed.
  if (actual == expected) {
    result.status = models::TestStatus::Passed;
  } else {
    result.status = models::TestStatus::Failed;
    result.failure = models::FailureDetail{
        "stdout mismatch",
        fmt::format("expected:\n{}\nactual:\n{}", models::quoted_part(expected), models::quoted_part(actual))};
  }
  // These are moved only after the failure text has quoted them, and both are kept on a pass too.
  result.actual = std::move(actual);
  result.expected = std::move(expected);
  return result;
}

}  // namespace quorvel_runner::python
