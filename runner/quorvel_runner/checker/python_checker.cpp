#include "quorvel_runner/checker/python_checker.hpp"

#include <fmt/format.h>

#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_runner/checker/verdict.hpp"
#include "quorvel_runner/process/run.hpp"
#include "quorvel_runner/script_launch.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::checker {

using quorvel_core::models::quoted_part;

namespace {

CheckOutput refusal(std::string message) { return {false, std::move(message)}; }

// Output that is not valid UTF-8 counts as empty.
std::string_view trimmed_text(const std::string& bytes) {
  if (!quorvel_core::text::is_valid_utf8(bytes)) return {};
  return quorvel_core::text::trim_white_space(bytes);
}

}  // namespace

PythonChecker PythonChecker::create(std::string script) {
  PythonChecker checker;
  checker.script = std::move(script);
  return checker;
}

PythonChecker PythonChecker::with_python_cmd(std::string cmd) && {
  python_cmd = std::move(cmd);
  return std::move(*this);
}

std::string check_input_text(const CheckInput& input) {
  using quorvel_core::json_text;
  return fmt::format(R"({{"result":{},"expected":{},"context":{}}})", json_text(input.result),
                     json_text(input.expected), json_text(input.context));
}

CheckOutput PythonChecker::check(const CheckInput& input) const {
  // Input written and output drained in one loop under the time limit, so a
  // script that reads nothing or writes more than a pipe holds is still judged.
  // Its input is a pipe, so it can lead a group of its own: a time-out or a
  // stop ends it with every process it started. Its output goes to files, which
  // a helper it starts in a session of its own may write to for as long as it
  // runs: the launcher's report of the script's end says where the verdict
  // ends. Integers in the input can be of any size, past what json.load would
  // turn from text by default.
  const process::Command command = python::through_launcher({.program = python_cmd,
                                                             .args = {"-X", "int_max_str_digits=0"},
                                                             .input = process::Input::of(check_input_text(input)),
                                                             .own_process_group = true,
                                                             .output_to_files = true,
                                                             .output_limit = process::teacher_output_limit},
                                                            script);
  auto outcome = process::run(command, timeout_secs);
  if (auto* exited = std::get_if<process::Exited>(&outcome)) python::apply_script_end(*exited);

  if (const auto* failed = std::get_if<process::StartFailed>(&outcome))
    return refusal(fmt::format("Failed to spawn Python checker '{}': {}", script,
                               quorvel_core::os_error_text(failed->error)));
  if (const auto* failed = std::get_if<process::WaitFailed>(&outcome))
    return refusal(fmt::format("Error waiting for Python checker: {}", quorvel_core::os_error_text(failed->error)));
  if (std::holds_alternative<process::TimedOut>(outcome))
    return refusal(fmt::format("Python checker '{}' timed out after {}s", script, timeout_secs));
  if (const auto* exceeded = std::get_if<process::OutputLimitExceeded>(&outcome))
    return refusal(fmt::format("Python checker '{}' failed: {}", script, process::output_limit_text(*exceeded)));

  const auto& exited = std::get<process::Exited>(outcome);
  const std::string_view output = trimmed_text(exited.stdout_bytes);
  if (!exited.status.success() && output.empty())
    return refusal(fmt::format("Python checker '{}' exited with {}: {}", script, exited.status.text(),
                               quoted_part(trimmed_text(exited.stderr_bytes))));
  auto verdict = parse_verdict(output);
  if (!verdict)
    return refusal(fmt::format("Failed to parse checker output: {}\nRaw output: {}", quoted_part(verdict.error()),
                               quoted_part(output)));
  return *verdict;
}

}  // namespace quorvel_runner::checker
