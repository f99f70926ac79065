/*
 * Runs one test case of a spec against a student's Python submission and turns what happened into
 * a CaseResult. execute_case picks the student file for the spec, and execute_case_on then runs
 * either the file itself, for an I/O test, or a named function through the harness. The function
 * path builds a JSON payload, runs the harness under a timeout, sorts the outcome into failure,
 * timeout, output overflow or normal exit, and parses the harness's result channel before
 * judge_call_report judges the value. Elapsed times are taken from a steady clock started before
 * the child is run.
 */
#include "quorvel_runner/case_execution.hpp"

#include <fmt/format.h>

#include "quorvel_core/json_release.hpp"
#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/text/cut.hpp"
#include "quorvel_runner/case_outcome.hpp"
#include "quorvel_runner/child_output.hpp"
#include "quorvel_runner/file_choice.hpp"
#include "quorvel_runner/harness_ending.hpp"
#include "quorvel_runner/harness_launch.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::python {

namespace models = quorvel_core::models;
using quorvel_core::Json;
using quorvel_core::json_text;
using quorvel_core::models::quoted_part;

models::CaseResult execute_case(const PythonExecutor& executor, const std::vector<models::StudentFile>& files,
                                const models::TestSpec& spec, const models::TestCase& test_case,
                                std::uint64_t timeout_secs) {
  // The spec's function is passed as a hint for choosing among the submission's files.
  const auto file = find_student_file_with_hint(files, spec.meta.file, spec.meta.function);
  if (!file)
    return error_case_result(test_case, fmt::format("No file matching '{}' found in submission", spec.meta.file), 0);
  return execute_case_on(executor, *file, spec, test_case, timeout_secs);
}

models::CaseResult execute_case_on(const PythonExecutor& executor, const models::StudentFile& file,
                                   const models::TestSpec& spec, const models::TestCase& test_case,
                                   std::uint64_t timeout_secs) {
  // A spec without a function is an I/O test: the student's file runs as a program.
  if (!spec.meta.function) return execute_io_test(executor, file, test_case, timeout_secs);
  return execute_function_call(executor, file, spec, test_case, timeout_secs);
}

models::CaseResult execute_io_test(const PythonExecutor& executor, const models::StudentFile& file,
                                   const models::TestCase& test_case, std::uint64_t timeout_secs) {
  // Started before the command is built, so the elapsed time includes starting the child.
  const auto start = std::chrono::steady_clock::now();
  auto command = executor.sandboxed_cmd();
  // The argument list is set to the file's path alone.
  command.args = {file.path.native()};
  return executor.await_child_output(std::move(command), test_case, timeout_secs, start);
}

// The payload gives the harness the file, the function name, the case's arguments, the spec's vars
// and its allowed imports, as one JSON text.
std::string function_payload(const models::StudentFile& file, const models::TestSpec& spec,
                             const models::TestCase& test_case) {
  Json payload{{"allowed_imports", spec.meta.allowed_imports},
               {"args", quorvel_core::copy_values(test_case.args)},
               {"file", quorvel_core::text::path_text(file.path)},
               {"function", spec.meta.function.value_or("")},
               {"vars", spec.vars}};
  // Holds a copy of arguments that can be as large as memory.
  const quorvel_core::ReleaseGuard release_payload(payload);
  return json_text(payload);
}

models::CaseResult execute_function_call(const PythonExecutor& executor, const models::StudentFile& file,
                                         const models::TestSpec& spec, const models::TestCase& test_case,
                                         std::uint64_t timeout_secs) {
  const auto start = std::chrono::steady_clock::now();
  // The command, which holds the arguments, goes as soon as the run ends.
  auto outcome = executor.spawn_with_timeout(
      harness_command(executor, HarnessKind::Function, function_payload(file, spec, test_case)), timeout_secs);
  // Measured once spawn_with_timeout has returned, so it covers the whole run, timeouts included.
  const auto elapsed_ms = elapsed_ms_since(start);

  // Order matters: the std::get below throws std::bad_variant_access unless the outcome is Exited,
  // so every other outcome must have been handled by these checks.
  if (auto failure = harness_failure_text(outcome)) return error_case_result(test_case, std::move(*failure), elapsed_ms);
  // For a timeout of 10 the message reads "Timed out after 10s".
  if (std::holds_alternative<process::TimedOut>(outcome))
    return timeout_case_result(test_case, fmt::format("Timed out after {}s", timeout_secs), elapsed_ms);
  if (const auto* exceeded = std::get_if<process::OutputLimitExceeded>(&outcome))
    return error_case_result(test_case, process::output_limit_text(*exceeded), elapsed_ms);
  // What the student printed is dropped: only the result channel is judged.
  auto& exited = std::get<process::Exited>(outcome);
  // Taken before result_bytes is moved out of exited on the next line.
  auto unfinished_details = unfinished_harness_details(exited, models::case_text_share);
  std::string output = harness_output_text(std::move(exited.result_bytes));
  return evaluate_function_result(executor, std::move(output), test_case, elapsed_ms, std::move(unfinished_details));
}

models::CaseResult evaluate_function_result(const PythonExecutor& executor, std::string output,
                                            const models::TestCase& test_case, std::uint64_t elapsed_ms,
                                            std::optional<std::string> unfinished_details) {
  // Parse failures keep the error text for the message below.
  auto parsed = quorvel_core::read_json(output);
  if (!parsed) {
    // Text that is no JSON stays no JSON when cut: a reader of `actual` sees no value either way.
    std::string kept = quorvel_core::text::cut_text(output, models::case_text_share);
    // Details about an unfinished harness take precedence; otherwise the cut output serves as
    // details too.
    std::string details = unfinished_details ? std::move(*unfinished_details) : kept;
    return error_case_result(test_case, fmt::format("Failed to parse helper output: {}", quoted_part(parsed.error())),
                             elapsed_ms, std::move(details), std::move(kept));
  }
  // Swapping with an empty string frees the text's buffer, which clearing would keep.
  std::string().swap(output);  // the value is judged from here on
  const quorvel_core::ReleaseGuard release_parsed(*parsed);
  return judge_call_report(executor, *parsed, test_case, elapsed_ms);
}

}  // namespace quorvel_runner::python
