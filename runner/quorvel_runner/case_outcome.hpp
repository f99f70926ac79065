// Pieces of a case's result shared by single function calls and chains: the
// elapsed time, the common error and time-out results, and the verdict on a
// call's report: a value the student's function returned or an error it raised.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "quorvel_core/json.hpp"
#include "quorvel_core/models/result.hpp"
#include "quorvel_core/models/spec.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_runner::python {

// Whole milliseconds from `start` to `end`, truncated, on the monotonic clock.
std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start,
                               std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now());

// The case's `expect` as JSON text, when it has one.
std::optional<std::string> expected_json_text(const quorvel_core::models::TestCase& test_case);

quorvel_core::models::CaseResult error_case_result(const quorvel_core::models::TestCase& test_case,
                                                   std::string message, std::uint64_t elapsed_ms,
                                                   std::string details = {},
                                                   std::optional<std::string> actual = std::nullopt);

quorvel_core::models::CaseResult timeout_case_result(const quorvel_core::models::TestCase& test_case,
                                                     std::string message, std::uint64_t elapsed_ms);

// A normal return: failed when an error was expected, else the case's
// checker decides against its `expect` (null when absent).
quorvel_core::models::CaseResult judge_returned_value(const PythonExecutor& executor, const quorvel_core::Json& value,
                                                      const quorvel_core::models::TestCase& test_case,
                                                      std::uint64_t elapsed_ms);

// One call as a harness reports it: {"ok":true,"value":…} is a return judged
// as above; anything else is a raised error (its `error_type` and
// `error_message`), passed only when exactly that kind was expected.
quorvel_core::models::CaseResult judge_call_report(const PythonExecutor& executor, const quorvel_core::Json& report,
                                                   const quorvel_core::models::TestCase& test_case,
                                                   std::uint64_t elapsed_ms);

}  // namespace quorvel_runner::python
