// Chain mode: every case of a specification in one sandboxed interpreter
// running the case harness, which loads teacher modules and the student's
// file once, runs the setup steps and the cases, and prints one JSON
// document; here it becomes one result per case, matched by position.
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

// Exactly one result per case, in order, each bounded as a report keeps it
// (quorvel_core::models::bound_case_texts). One time limit for the whole
// chain; every result carries the chain's elapsed time.
std::vector<quorvel_core::models::CaseResult> execute_chain(
    const PythonExecutor& executor, const std::vector<quorvel_core::models::StudentFile>& files,
    const quorvel_core::models::TestSpec& spec, const std::vector<quorvel_core::models::TestCase>& cases,
    std::uint64_t timeout);

// The case harness's argument as compact JSON text.
std::string chain_payload(const quorvel_core::models::StudentFile& file, const quorvel_core::models::TestSpec& spec,
                          const std::vector<quorvel_core::models::TestCase>& cases);

// Reads the case harness's trimmed output: an array with one element per
// case, a setup failure, or anything else as an error for every case. The
// results are bounded as above; the whole text is checked first, and an
// array is then built and judged one element at a time. Output that is no
// JSON value has `unfinished_details` as its details when given (how a
// harness ended that wrote no result), else the output.
std::vector<quorvel_core::models::CaseResult> parse_chain_results(
    const PythonExecutor& executor, std::string_view output, const std::vector<quorvel_core::models::TestCase>& cases,
    std::uint64_t elapsed_ms, std::optional<std::string_view> unfinished_details = std::nullopt);

}  // namespace quorvel_runner::python
