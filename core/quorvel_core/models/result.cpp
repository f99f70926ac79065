/*
 * Builds the JSON form of the grading result records and a report's case totals and pass rate. A
 * local JsonWriter maps each kind of value: text, counts and doubles directly, an absent optional
 * to null, a vector to an array, and any record with a for_each_member overload to an object,
 * member by member in the order that overload visits them. Each serialize overload runs the writer
 * on its argument; a bare status goes through status_text so it comes out as its word.
 */
#include "quorvel_core/models/result.hpp"

#include "quorvel_core/models/result_form.hpp"

namespace quorvel_core::models {
namespace {

// Writes the JSON value of any value of the form.
struct JsonWriter {
  Json operator()(std::string_view text) const { return std::string(text); }
  Json operator()(std::uint64_t count) const { return count; }
  Json operator()(double number) const { return number; }

  template <typename T>
  Json operator()(const std::optional<T>& value) const {
    // An absent optional of any kind becomes JSON null; a present one is written as its inner
    // value.
    if (!value) return nullptr;
    return (*this)(*value);
  }

  template <typename T>
  Json operator()(const std::vector<T>& items) const {
    Json out = Json::array();
    for (const auto& item : items) out.push_back((*this)(item));
    return out;
  }

  template <FormRecord Record>
  Json operator()(const Record& record) const {
    Json out = Json::object();
    for_each_member(record, [&](const char* name, const auto& value) {
      out[name] = (*this)(value);
      // Returning true keeps for_each_member going, so every member of the record is written.
      return true;
    });
    return out;
  }
};

}  // namespace

std::string_view status_text(TestStatus status) {
  switch (status) {
    case TestStatus::Passed: return "passed";
    case TestStatus::Failed: return "failed";
    case TestStatus::Missing: return "missing";
    case TestStatus::Error: return "error";
    case TestStatus::Timeout: return "timeout";
  }
  // Reached only for a value outside the listed enumerators; such a status reads as "error".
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
  // A report with no tests, or only tests with empty case lists, rates 0 instead of dividing by
  // zero.
  if (total == 0) return 0.0;
  // A percentage, not a fraction: 3 passed of 4 cases gives 75.0.
  return static_cast<double>(total_passed()) / static_cast<double>(total) * 100.0;
}

Json serialize(TestStatus status) { return JsonWriter{}(status_text(status)); }
Json serialize(const FailureDetail& detail) { return JsonWriter{}(detail); }
Json serialize(const CaseResult& result) { return JsonWriter{}(result); }
Json serialize(const TestResult& result) { return JsonWriter{}(result); }
Json serialize(const StudentReport& report) { return JsonWriter{}(report); }

}  // namespace quorvel_core::models
