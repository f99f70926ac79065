#include "quorvel_runner/orchestrator/setup_steps.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/json_release.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/stderr_line.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/child_output.hpp"
#include "quorvel_runner/process/cancellation.hpp"
#include "quorvel_runner/process/run.hpp"
#include "quorvel_runner/script_launch.hpp"

namespace quorvel_runner::orchestrator {

using quorvel_core::Json;
using namespace quorvel_core::models;

namespace {

struct StepValue {
  Json value;
  bool failed = false;
};

// Text that is no JSON, or is nested too deep to keep, gives null.
Json parse_or_null(std::string_view text) {
  auto value = quorvel_core::read_json(text);
  return value ? std::move(*value) : Json(nullptr);
}

StepValue run_function_step(const python::PythonExecutor& executor, const std::vector<StudentFile>& files,
                            const TestSpec& spec, const SetupStep& step, const resolve::SetupContext& context,
                            std::uint64_t timeout_secs) {
  TestSpec standalone{.meta = spec.meta};
  standalone.meta.function = step.function;
  const TestCase setup_case{.name = fmt::format("setup:{}", step.id),
                            .id = step.id,
                            .args = resolve::resolve_args(step.args, context)};
  const CaseResult result = python::execute_case(executor, files, standalone, setup_case, timeout_secs);
  if (result.status != TestStatus::Passed && result.status != TestStatus::Failed) return {nullptr, true};
  return {result.actual ? parse_or_null(*result.actual) : Json(nullptr), false};
}

// Whether the grading process's session has a controlling terminal, asked
// once. Any process of the session can open it as "/dev/tty", whatever its
// standard input is; only the foreground group may read it.
bool session_has_terminal() {
  static const bool has_terminal = [] {
    const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    // ENXIO alone says there is none; a terminal that fails otherwise is still there.
    return fd >= 0 || errno != ENXIO;
  }();
  return has_terminal;
}

// Teacher code: "python3" from the grading process's own search path, with
// its environment, working directory and standard input, and no time limit.
// A stop ends it with every process it started that stays in its group: it
// leads a process group of its own, unless the session has a terminal, which
// a background group cannot read (SIGTTIN stops it); then it stays in ours
// and its process tree is ended instead. Either way, what it leaves running
// when it ends by itself (a helper for the cases) stays; in a group of its
// own, until a stop. Its output goes to files, which such a helper may write
// to for as long as it runs: the launcher's report of the script's end says
// where the script's own output ends, and how it ended.
StepValue run_setup_script(const std::string& file) {
  const bool shares_terminal = session_has_terminal();
  const process::Command command = python::through_launcher({.program = "python3",
                                                             .input = process::Input::inherit(),
                                                             .own_process_group = !shares_terminal,
                                                             .end_group_at_exit = false,
                                                             .end_descendants = shares_terminal,
                                                             .output_to_files = true,
                                                             .output_limit = process::teacher_output_limit},
                                                            file);
  process::RunOutcome outcome = process::run(command, std::nullopt);
  if (auto* exited = std::get_if<process::Exited>(&outcome)) {
    python::apply_script_end(*exited);
    // An end that nobody can tell (a host took the status and the script
    // reported none: a signal ended it) is no success either.
    if (!exited->status.success()) {
      std::string reason = python::harness_output_text(std::move(exited->stderr_bytes));
      if (!exited->status.known) reason = reason.empty() ? exited->status.text() : exited->status.text() + ": " + reason;
      quorvel_core::write_stderr_line(fmt::format("Setup script '{}' failed: {}", file, reason));
      return {nullptr, true};
    }
    return {parse_or_null(python::harness_output_text(std::move(exited->stdout_bytes))), false};
  }
  if (const auto* exceeded = std::get_if<process::OutputLimitExceeded>(&outcome)) {
    quorvel_core::write_stderr_line(
        fmt::format("Setup script '{}' failed: {}", file, process::output_limit_text(*exceeded)));
    return {nullptr, true};
  }
  // Without a time limit the run otherwise failed to start or be waited for.
  const std::error_code error = process::failure_error(outcome).value_or(std::error_code{});
  // A stopped run drops every result: its scripts did not fail.
  if (error != process::cancelled_error())
    quorvel_core::write_stderr_line(
        fmt::format("Failed to run setup script '{}': {}", file, quorvel_core::os_error_text(error)));
  return {nullptr, true};
}

}  // namespace

SetupOutcome run_setup_steps(const python::PythonExecutor& executor, const std::vector<StudentFile>& files,
                             const TestSpec& spec, std::uint64_t timeout_secs) {
  SetupOutcome outcome;
  quorvel_core::ReleaseGuard release_unfinished(outcome.context);  // step values read from children
  outcome.context.insert(spec.vars.begin(), spec.vars.end());
  for (const auto& step : spec.setup) {
    if (outcome.failed) break;
    StepValue step_value;
    if (step.function) {
      step_value = run_function_step(executor, files, spec, step, outcome.context, timeout_secs);
    } else if (step.file) {
      step_value = run_setup_script(*step.file);
    }
    outcome.failed = step_value.failed;
    Json& slot = outcome.context[step.id];
    quorvel_core::release(slot);  // a repeated id: the last value wins
    slot = std::move(step_value.value);
  }
  release_unfinished.keep();
  return outcome;
}

}  // namespace quorvel_runner::orchestrator
