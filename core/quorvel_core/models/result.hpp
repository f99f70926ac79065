// Result records of a grading run, their totals and their JSON form (its
// members are described in result_form.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_core/json.hpp"

namespace quorvel_core::models {

// The outcome of one case; status_text gives the word each one is written as.
enum class TestStatus { Passed, Failed, Missing, Error, Timeout };

std::string_view status_text(TestStatus status);

struct FailureDetail {
  std::string message;
  std::string details;
};

struct CaseResult {
  std::string case_name;
  // A case built without a status counts as an error, and total_passed does not count it.
  TestStatus status = TestStatus::Error;
  std::optional<std::string> actual;
  std::optional<std::string> expected;
  std::optional<FailureDetail> failure;
  std::optional<std::uint64_t> elapsed_ms;
};

struct TestResult {
  std::string spec_name;
  std::vector<CaseResult> cases;
};

struct StudentReport {
  std::string student_id;
  std::optional<std::string> student_name;
  std::vector<TestResult> test_results;
  // A grade or lint score that is NaN or infinite is written as null, through finite_only in
  // result_form.hpp.
  std::optional<double> final_grade;
  std::optional<std::string> backend_name;
  std::optional<double> lint_score;

  std::uint64_t total_cases() const;
  std::uint64_t total_passed() const;
  // Percentage of all cases across test_results whose status is Passed; 0 when there are no cases.
  double pass_rate() const;
};

Json serialize(TestStatus status);
Json serialize(const FailureDetail& detail);
Json serialize(const CaseResult& result);
Json serialize(const TestResult& result);
Json serialize(const StudentReport& report);

}  // namespace quorvel_core::models
