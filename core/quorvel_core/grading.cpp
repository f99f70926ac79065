/*
 * Sets each report's final grade from its pass rate, case counts and lint score. apply_grading
 * visits reports in order and branches on the policy variant's type: a template policy runs the
 * rate through a named curve and blends in the lint score, and a formula policy evaluates a Lua
 * script with those four values bound.
 */
#include "quorvel_core/grading.hpp"

#include <cmath>
#include <cstdio>
#include <type_traits>

#include <fmt/format.h>

#include "quorvel_core/script/lua_engine.hpp"
#include "quorvel_core/stderr_line.hpp"

namespace quorvel_core::grading {

namespace {

// The lint score's share of the grade, as the double 1 - 0.9 (not 0.1).
constexpr double code_share = 0.9;
constexpr double lint_share = 1.0 - code_share;

// Below 0 gives 0, above `upper` gives `upper`; NaN passes unchanged.
double clamp(double grade, double upper) {
  if (grade < 0.0) return 0.0;
  if (grade > upper) return upper;
  return grade;
}

// Each named curve maps rate 0 to min and rate 100 to max; with min 60, max 100 and rate 50,
// linear gives 80, strict 60, sqrt about 88.3 and log about 94.1, while an unknown name returns 50
// itself.
double curve(const TemplatePolicy& policy, double rate) {
  const double span = policy.max - policy.min;
  if (policy.name == "linear") return rate / 100.0 * span + policy.min;
  if (policy.name == "strict") {
    if (rate >= 100.0) return policy.max;
    if (rate < 80.0) return policy.min;
    return (rate - 80.0) / 20.0 * span + policy.min;
  }
  if (policy.name == "sqrt") return std::sqrt(rate) * (span / 10.0) + policy.min;
  if (policy.name == "log") return std::log(rate + 1.0) / std::log(101.0) * span + policy.min;
  return rate;
}

double template_grade(const TemplatePolicy& policy, const models::StudentReport& report) {
  double grade = clamp(curve(policy, report.pass_rate()), policy.max);
  if (report.lint_score) {
    const double lint = *report.lint_score;
    // The curve keeps 90% and the lint score, out of 100, supplies the rest scaled to max: curve
    // 80 and lint 50 with max 100 give about 72 + 5 = 77.
    grade = clamp(grade * code_share + lint * lint_share / 100.0 * policy.max, policy.max);
  }
  return grade;
}

double formula_grade(const FormulaPolicy& policy, const models::StudentReport& report) {
  const Json rate = report.pass_rate();
  const Json passed = report.total_passed();
  const Json total = report.total_cases();
  const Json lint_score = report.lint_score.value_or(0.0);
  // Each report gets a fresh state, so one report's globals never reach the next.
  const auto value = script::evaluate(policy.formula, {{"rate", rate},
                                                       {"passed", passed},
                                                       {"total", total},
                                                       {"lint_score", lint_score}});
  if (!value) {
    write_stderr_line(fmt::format("Grading formula error for {}: {}", line_text(report.student_id), value.error()));
    return 0.0;
  }
  // A non-numeric result counts as 0 through value_or, and a formula's grade is clamped to 100
  // whatever any template's max.
  return clamp(value->number.value_or(0.0), 100.0);
}

}  // namespace

GradingPolicy policy_from_argument(std::string_view name) {
  return TemplatePolicy{.name = std::string(name), .min = 60.0, .max = 100.0};
}

void apply_grading(std::vector<models::StudentReport>& reports, const GradingPolicy& policy) {
  for (auto& report : reports) {
    // Checked before any policy, so neither curves nor formulas see a report with no cases.
    if (report.test_results.empty()) {
      report.final_grade = 0.0;
      continue;
    }
    report.final_grade = std::visit(
        [&report](const auto& variant) {
          if constexpr (std::is_same_v<std::decay_t<decltype(variant)>, TemplatePolicy>) {
            return template_grade(variant, report);
          } else {
            return formula_grade(variant, report);
          }
        },
        policy);
  }
}

}  // namespace quorvel_core::grading
