// The form of the result records, described once: each record's members by
// name, in the order they come out (byte order of their names), and the value
// each one shows. The JSON value (result.cpp) and the Python dicts of the
// module are both written from it; a writer only maps kinds of value.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_core/models/result.hpp"

namespace quorvel_core::models {

// Each `for_each_member` calls `member(name, value)` for every member in
// turn, stops at the first call that returns false and says whether none did.
// A value is text (std::string or std::string_view), std::uint64_t, a finite
// double, a record (an object of its own members), a std::vector of records
// (an array), or a std::optional of one of these (null when absent).

// A float as the form shows it: absent when it is not a number or infinite.
inline std::optional<double> finite_only(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

template <typename Member>
bool for_each_member(const FailureDetail& detail, Member&& member) {
  return member("details", detail.details) && member("message", detail.message);
}

template <typename Member>
bool for_each_member(const CaseResult& result, Member&& member) {
  return member("actual", result.actual) && member("case_name", result.case_name) &&
         member("elapsed_ms", result.elapsed_ms) && member("expected", result.expected) &&
         member("failure", result.failure) && member("status", status_text(result.status));
}

template <typename Member>
bool for_each_member(const TestResult& result, Member&& member) {
  return member("cases", result.cases) && member("spec_name", result.spec_name);
}

template <typename Member>
bool for_each_member(const StudentReport& report, Member&& member) {
  return member("backend_name", report.backend_name) &&
         member("final_grade", finite_only(report.final_grade)) &&
         member("lint_score", finite_only(report.lint_score)) &&
         member("student_id", report.student_id) && member("student_name", report.student_name) &&
         member("test_results", report.test_results);
}

// The records written as objects. Checking it only resolves the call: any
// callable stands in for the writer's member function.
template <typename T>
concept FormRecord = requires(const T& record, bool (*member)(const char*, const int&)) {
  for_each_member(record, member);
};

}  // namespace quorvel_core::models
