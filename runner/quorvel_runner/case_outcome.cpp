/*
 * Builds the results that single function calls and chains share: each starts from the case's name
 * and the elapsed time, and then takes a status, texts and a failure. judge_call_report reads a
 * harness report and sends it one of two ways. A report whose "ok" is true goes to
 * judge_returned_value, where the case's checker decides. Anything else goes to
 * judge_raised_error, which passes only on the exact error type that was expected.
 */
#include "quorvel_runner/case_outcome.hpp"

#include <fmt/format.h>

#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/text/cut.hpp"
#include "quorvel_runner/checker_selection.hpp"
#include "quorvel_runner/child_output.hpp"

namespace quorvel_runner::python {

namespace models = quorvel_core::models;
using quorvel_core::Json;
using quorvel_core::json_text;
using quorvel_core::models::quoted_part;

std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start,
                               std::chrono::steady_clock::time_point end) {
  // duration_cast truncates toward zero, so a run of 1.9 ms counts as 1.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

std::optional<std::string> expected_json_text(const models::TestCase& test_case) {
  if (!test_case.expect) return std::nullopt;
  return json_text(*test_case.expect);
}

// An error result carries no `expected`; the caller decides whether there is an `actual`, and the
// details default to empty.
models::CaseResult error_case_result(const models::TestCase& test_case, std::string message,
                                     std::uint64_t elapsed_ms, std::string details,
                                     std::optional<std::string> actual) {
  return {.case_name = test_case.name,
          .status = models::TestStatus::Error,
          .actual = std::move(actual),
          .failure = models::FailureDetail{std::move(message), std::move(details)},
          .elapsed_ms = elapsed_ms};
}

// A time-out keeps the case's `expect` as JSON text but has no `actual`, since the run returned
// nothing.
models::CaseResult timeout_case_result(const models::TestCase& test_case, std::string message,
                                       std::uint64_t elapsed_ms) {
  return {.case_name = test_case.name,
          .status = models::TestStatus::Timeout,
          .expected = expected_json_text(test_case),
          .failure = models::FailureDetail{std::move(message), ""},
          .elapsed_ms = elapsed_ms};
}

models::CaseResult judge_returned_value(const PythonExecutor& executor, const Json& value,
                                        const models::TestCase& test_case, std::uint64_t elapsed_ms) {
  // Starts as Failed, with the returned value already shown as `actual`; only a checker pass below
  // turns it into Passed.
  models::CaseResult result{.case_name = test_case.name,
                            .status = models::TestStatus::Failed,
                            .actual = json_text(value),
                            .elapsed_ms = elapsed_ms};
  // Any normal return fails when an error was expected, and the checker is never asked. For
  // example, expecting ValueError and getting 3 gives a message that names ValueError and the
  // quoted text 3.
  if (test_case.expect_error) {
    result.expected = fmt::format("{} error", *test_case.expect_error);
    result.failure = models::FailureDetail{
        fmt::format("Expected {} but function returned {}", *test_case.expect_error, quoted_part(*result.actual)),
        ""};
    return result;
  }
  // Null is passed as `expected` when the case has no `expect`, and it is always passed as the
  // context.
  const Json null_value(nullptr);
  auto verdict = resolve_checker(executor, test_case)
                     ->check({.result = value,
                              .expected = test_case.expect ? *test_case.expect : null_value,
                              .context = null_value});
  // `expected` is set only on this path, after the checker has run.
  result.expected = expected_json_text(test_case);
  if (verdict.pass) {
    result.status = models::TestStatus::Passed;
  } else {
    result.failure = models::FailureDetail{std::move(verdict.message), ""};
  }
  return result;
}

namespace {

// The harness reported a raised error, a missing function or a file that did
// not load: passed only when exactly that kind of error was expected.
models::CaseResult judge_raised_error(const Json& report, const models::TestCase& test_case,
                                      std::uint64_t elapsed_ms) {
  // A report with no `error_type` reads as "Unknown".
  const std::string error_type = text_member(report, "error_type", "Unknown");
  // Both `actual` and the message: cut once, before it is copied. It is never
  // a JSON value, cut or not.
  const std::string error_text = quorvel_core::text::cut_text(
      fmt::format("{}: {}", error_type, text_member(report, "error_message", "")), models::case_text_share);
  models::CaseResult result{.case_name = test_case.name, .actual = error_text, .elapsed_ms = elapsed_ms};
  // Comparing the optional with the string is false when no error is expected, so an unexpected
  // raised error always fails.
  if (test_case.expect_error == error_type) {
    result.status = models::TestStatus::Passed;
    result.expected = fmt::format("{} (expected)", *test_case.expect_error);
    return result;
  }
  result.status = models::TestStatus::Failed;
  // The shown expectation prefers `expect` over `expect_error`; with neither, `expected` stays
  // empty.
  if (test_case.expect)
    result.expected = json_text(*test_case.expect);
  else if (test_case.expect_error)
    result.expected = fmt::format("{} error", *test_case.expect_error);
  result.failure = models::FailureDetail{error_text, ""};
  return result;
}

}  // namespace

models::CaseResult judge_call_report(const PythonExecutor& executor, const Json& report,
                                     const models::TestCase& test_case, std::uint64_t elapsed_ms) {
  // A missing or non-true "ok" counts as a raised error.
  if (!is_true(report, "ok")) return judge_raised_error(report, test_case, elapsed_ms);
  const Json null_value(nullptr);
  // A report with no "value" is judged as if the function returned null.
  const Json* value = member(report, "value");
  // A reference: the returned value can be as large as memory.
  return judge_returned_value(executor, value ? *value : null_value, test_case, elapsed_ms);
}

}  // namespace quorvel_runner::python
