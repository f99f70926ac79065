#include "quorvel_core/models/result.hpp"

namespace quorvel_core::models {
namespace {

template <typename T>
Json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return Json(*value);
}

Json optional_float(const std::optional<double>& value) {
  if (!value) return nullptr;
  return finite_or_null(*value);
}

template <typename T>
Json array_of(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(serialize(item));
  return out;
}

}  // namespace

std::string_view status_text(TestStatus status) {
  switch (status) {
    case TestStatus::Passed: return "passed";
    case TestStatus::Failed: return "failed";
    case TestStatus::Missing: return "missing";
    case TestStatus::Error: return "error";
    case TestStatus::Timeout: return "timeout";
  }
  return "error";
}

std::uint64_t StudentReport::total_cases() const {
  std::uint64_t total = 0;
  for (const auto& result : test_results) total += result.cases.size();
  return total;
}

std::uint64_t StudentReport::total_passed() const {
  std::uint64_t passed = 0;
  for (const auto& result : test_results)
    for (const auto& c : result.cases)
      if (c.status == TestStatus::Passed) ++passed;
  return passed;
}

double StudentReport::pass_rate() const {
  const auto total = total_cases();
  if (total == 0) return 0.0;
  return static_cast<double>(total_passed()) / static_cast<double>(total) * 100.0;
}

Json serialize(TestStatus status) { return std::string(status_text(status)); }

Json serialize(const FailureDetail& detail) {
  return Json{{"details", detail.details}, {"message", detail.message}};
}

Json serialize(const CaseResult& result) {
  Json out = Json::object();
  out["actual"] = optional_json(result.actual);
  out["case_name"] = result.case_name;
  out["elapsed_ms"] = optional_json(result.elapsed_ms);
  out["expected"] = optional_json(result.expected);
  out["failure"] = result.failure ? serialize(*result.failure) : Json(nullptr);
  out["status"] = serialize(result.status);
  return out;
}

Json serialize(const TestResult& result) {
  Json out = Json::object();
  out["cases"] = array_of(result.cases);
  out["spec_name"] = result.spec_name;
  return out;
}

Json serialize(const StudentReport& report) {
  Json out = Json::object();
  out["backend_name"] = optional_json(report.backend_name);
  out["final_grade"] = optional_float(report.final_grade);
  out["lint_score"] = optional_float(report.lint_score);
  out["student_id"] = report.student_id;
  out["student_name"] = optional_json(report.student_name);
  out["test_results"] = array_of(report.test_results);
  return out;
}

}  // namespace quorvel_core::models
