// One case against one student's files in a sandboxed interpreter of its own:
// an input/output case runs the student's file as a program; a function case
// calls the function through the function harness, which prints one JSON
// result object that is judged here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_core/models/result.hpp"
#include "quorvel_core/models/spec.hpp"
#include "quorvel_core/models/submission.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_runner::python {

// Chooses the file the specification means, then runs the case as an
// input/output case when the specification names no function, else as a
// function case. Never fails: every problem becomes the case's result.
quorvel_core::models::CaseResult execute_case(const PythonExecutor& executor,
                                              const std::vector<quorvel_core::models::StudentFile>& files,
                                              const quorvel_core::models::TestSpec& spec,
                                              const quorvel_core::models::TestCase& test_case,
                                              std::uint64_t timeout_secs);

// Runs the case against `file`, already chosen: as an input/output case when
// the specification names no function, else as a function case.
quorvel_core::models::CaseResult execute_case_on(const PythonExecutor& executor,
                                                 const quorvel_core::models::StudentFile& file,
                                                 const quorvel_core::models::TestSpec& spec,
                                                 const quorvel_core::models::TestCase& test_case,
                                                 std::uint64_t timeout_secs);

// Runs `file` as a program with the case's `stdin` (empty input when it has
// none) and compares its standard output with `expected_stdout`.
quorvel_core::models::CaseResult execute_io_test(const PythonExecutor& executor,
                                                 const quorvel_core::models::StudentFile& file,
                                                 const quorvel_core::models::TestCase& test_case,
                                                 std::uint64_t timeout_secs);

// Calls the specification's function in `file` with the case's arguments
// through the function harness and judges what it prints.
quorvel_core::models::CaseResult execute_function_call(const PythonExecutor& executor,
                                                       const quorvel_core::models::StudentFile& file,
                                                       const quorvel_core::models::TestSpec& spec,
                                                       const quorvel_core::models::TestCase& test_case,
                                                       std::uint64_t timeout_secs);

// {"allowed_imports":…,"args":…,"file":…,"function":…,"vars":…} as compact
// JSON text: what the function harness reads as its argument.
std::string function_payload(const quorvel_core::models::StudentFile& file,
                             const quorvel_core::models::TestSpec& spec,
                             const quorvel_core::models::TestCase& test_case);

// Judges the function harness's trimmed output: a returned value through the
// case's checker, a raised error against `expect_error`. The text is dropped
// as soon as it is read. Output that is no JSON value is an error whose
// details are `unfinished_details` when given (how a harness ended that wrote
// no result), else the output.
quorvel_core::models::CaseResult evaluate_function_result(
    const PythonExecutor& executor, std::string output, const quorvel_core::models::TestCase& test_case,
    std::uint64_t elapsed_ms, std::optional<std::string> unfinished_details = std::nullopt);

}  // namespace quorvel_runner::python
