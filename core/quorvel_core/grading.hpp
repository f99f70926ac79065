// Grading policies: a named curve over the pass rate blended with the lint
// score, or a Lua formula; either sets every report's final grade.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel_core/models/result.hpp"

namespace quorvel_core::grading {

// A curve over the pass rate: "linear", "strict", "sqrt", "log"; any other
// name (such as "none") keeps the pass rate itself. Grades are clamped to
// [0, max].
struct TemplatePolicy {
  std::string name;
  double min = 0.0;
  double max = 0.0;
};

// A Lua script whose value is the grade; it sees `rate`, `passed`, `total`
// and `lint_score`.
struct FormulaPolicy {
  std::string formula;
};

using GradingPolicy = std::variant<TemplatePolicy, FormulaPolicy>;

// The policy of a curve name as the Python `grade` function takes it:
// minimum 60, maximum 100.
GradingPolicy policy_from_argument(std::string_view name);

// Sets `final_grade` of every report, in order. A report without test results
// grades 0. A formula that fails grades 0 and is reported on standard error.
void apply_grading(std::vector<models::StudentReport>& reports, const GradingPolicy& policy);

}  // namespace quorvel_core::grading
