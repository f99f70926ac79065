/*
 * Checks apply_grading against hand-worked grades. report_with builds a StudentReport whose cases
 * are dealt alternately into two test results, and grade_of runs one report through apply_grading
 * and hands back its final grade. Table tests cover the named curves of TemplatePolicy, with and
 * without a lint score, and the Lua formulas of FormulaPolicy, including what a value that is not
 * a number in range becomes. Error tests capture standard error to check that each failing report
 * prints one line and is graded 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "quorvel_core/grading.hpp"

using namespace quorvel_core::grading;
using namespace quorvel_core::models;

namespace {

// A report with `total` cases of which the first `passed` pass, split over two
// test results; `total` < 0 means no test results at all.
StudentReport report_with(int passed, int total, std::optional<double> lint = std::nullopt) {
  // Every report built here has the id s1; a test that needs another id sets it afterwards.
  StudentReport report{.student_id = "s1", .lint_score = lint};
  if (total < 0) return report;
  // Cases alternate between the two results: with passed 2 of total 3, case 0 (pass) and case 2
  // (fail) go to first, and case 1 (pass) goes to second.
  report.test_results = {{"first", {}}, {"second", {}}};
  for (int i = 0; i < total; ++i) {
    report.test_results[i % 2].cases.push_back(
        {.case_name = "c", .status = i < passed ? TestStatus::Passed : TestStatus::Failed});
  }
  return report;
}

// A report left ungraded fails the expectation and comes back as -1, which no expected grade in
// these tables equals.
double grade_of(const GradingPolicy& policy, StudentReport report) {
  std::vector<StudentReport> reports{std::move(report)};
  apply_grading(reports, policy);
  EXPECT_TRUE(reports[0].final_grade.has_value());
  return reports[0].final_grade.value_or(-1.0);
}

struct TemplateCase {
  const char* name;
  double max;
  int passed;
  int total;
  std::optional<double> lint;
  double grade;
};

TEST(TemplatePolicy, CurvesClampsAndLintBlend) {
  // The rows agree with nine tenths curve plus one tenth lint when a lint score is given: 1 of 2
  // on linear gives 60 + 40 × 0.5 = 80, and with lint 50 it gives 0.9 × 80 + 0.1 × 50 = 77. With
  // no test results the grade is 0 whatever the lint. A name that is not a curve, such as "Linear"
  // or "", gives the plain pass percentage, 3 of 8 giving 37.5. With a maximum of 50, every row
  // tops out at 50.
  const TemplateCase cases[] = {
      {"linear", 100, 0, -1, 80.0, 0.0},
      {"linear", 100, 0, 0, std::nullopt, 60.0},
      {"linear", 100, 0, 0, 0.0, 54.0},
      {"linear", 100, 1, 2, std::nullopt, 80.0},
      {"linear", 100, 2, 3, std::nullopt, 86.66666666666666},
      {"linear", 100, 3, 3, std::nullopt, 100.0},
      {"linear", 100, 1, 2, 50.0, 77.0},
      {"linear", 100, 4, 4, 100.0, 100.0},
      {"linear", 100, 2, 3, 30.0, 81.0},
      {"strict", 100, 10, 10, std::nullopt, 100.0},
      {"strict", 100, 9, 10, std::nullopt, 80.0},
      {"strict", 100, 8, 10, std::nullopt, 60.0},
      {"strict", 100, 799, 1000, std::nullopt, 60.0},
      {"sqrt", 100, 1, 4, std::nullopt, 80.0},
      {"sqrt", 100, 4, 4, std::nullopt, 100.0},
      {"log", 100, 0, 4, std::nullopt, 60.0},
      {"log", 100, 4, 4, std::nullopt, 100.0},
      {"log", 100, 1, 2, std::nullopt, 94.0777721264397},
      {"none", 100, 3, 8, std::nullopt, 37.5},
      {"Linear", 100, 3, 8, std::nullopt, 37.5},
      {"", 100, 3, 8, 100.0, 43.75},
      {"none", 50, 8, 8, std::nullopt, 50.0},
      {"none", 50, 8, 8, 100.0, 50.0},
      {"linear", 50, 1, 2, std::nullopt, 50.0},
  };
  for (const auto& c : cases) {
    const TemplatePolicy policy{.name = c.name, .min = 60.0, .max = c.max};
    EXPECT_EQ(grade_of(policy, report_with(c.passed, c.total, c.lint)), c.grade)
        << c.name << " " << c.passed << "/" << c.total;
  }
}

TEST(TemplatePolicy, BlendCanGoBelowMinButNotZero) {
  const TemplatePolicy policy{.name = "linear", .min = 60.0, .max = 100.0};
  // 0 of 5 puts the curve at its minimum, 60, and blending with lint 0 gives 0.9 × 60 = 54.
  EXPECT_LT(grade_of(policy, report_with(0, 5, 0.0)), 60.0);
  // A minimum below zero: the curve is clamped at 0, not at the minimum.
  const TemplatePolicy low{.name = "linear", .min = -20.0, .max = 100.0};
  EXPECT_EQ(grade_of(low, report_with(0, 5)), 0.0);
}

TEST(TemplatePolicy, FromArgumentUsesSixtyToHundred) {
  const auto policy = policy_from_argument("sqrt");
  const auto* curve = std::get_if<TemplatePolicy>(&policy);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->name, "sqrt");
  EXPECT_EQ(curve->min, 60.0);
  EXPECT_EQ(curve->max, 100.0);
}

TEST(ApplyGrading, GradesEveryReportInOrder) {
  // The middle report has no test results, so its lint score of 90 does not lift it above 0.
  std::vector<StudentReport> reports{report_with(1, 2), report_with(0, -1, 90.0), report_with(2, 2)};
  apply_grading(reports, policy_from_argument("linear"));
  EXPECT_EQ(reports[0].final_grade, 80.0);
  EXPECT_EQ(reports[1].final_grade, 0.0);
  EXPECT_EQ(reports[2].final_grade, 100.0);
}

struct FormulaCase {
  const char* formula;
  int passed;
  int total;
  std::optional<double> lint;
  double grade;
};

TEST(FormulaPolicy, ValueBecomesClampedGrade) {
  // rate is a percentage (4 of 5 gives 80, so 8); passed and total are integers, and rate and
  // lint_score are floats. A value above 100 or below 0 is clamped. A value that is not a number,
  // such as a string, a boolean or an absent lint_score, grades 0. A formula may be a whole chunk
  // ending in return: for 1 of 2 with lint 10 it gives 50 − 10 = 40.
  const FormulaCase cases[] = {
      {"rate / 10", 4, 5, std::nullopt, 8.0},
      {"passed", 150, 200, std::nullopt, 100.0},
      {"passed", 3, 5, std::nullopt, 3.0},
      {"total - passed * 10", 3, 5, std::nullopt, 0.0},
      {"lint_score", 1, 1, std::nullopt, 0.0},
      {"lint_score + 0.5", 1, 1, 42.0, 42.5},
      {"math.type(passed) == 'integer' and math.type(rate) == 'float' and 1 or 2", 1, 1, std::nullopt, 1.0},
      {"math.type(lint_score) == 'float' and 7 or 2", 1, 1, 50.0, 7.0},
      {"'90'", 1, 1, std::nullopt, 0.0},
      {"true", 1, 1, std::nullopt, 0.0},
      {"local g = rate\nif lint_score < 50 then g = g - 10 end\nreturn g", 1, 2, 10.0, 40.0},
      {"rate", 1, -1, std::nullopt, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grade_of(FormulaPolicy{c.formula}, report_with(c.passed, c.total, c.lint)), c.grade)
        << c.formula;
  }
}

TEST(FormulaPolicy, NotANumberPassesTheClamp) {
  // The clamp leaves NaN as it is, unlike a string or boolean, which become 0.
  EXPECT_TRUE(std::isnan(grade_of(FormulaPolicy{"0.0 / 0.0"}, report_with(1, 1))));
}

TEST(FormulaPolicy, ErrorsGradeZeroWithOneLineEach) {
  // Only the first and third reports print a line: the second has no test results, is graded 0 and
  // prints nothing.
  std::vector<StudentReport> reports{report_with(1, 1), report_with(0, -1), report_with(1, 2)};
  reports[2].student_id = "s3";
  testing::internal::CaptureStderr();
  apply_grading(reports, FormulaPolicy{"rate +"});
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "Grading formula error for s1: chunk:1: unexpected symbol near <eof>\n"
            "Grading formula error for s3: chunk:1: unexpected symbol near <eof>\n");
  for (const auto& report : reports) EXPECT_EQ(report.final_grade, 0.0);
}

TEST(FormulaPolicy, RuntimeErrorAndGlobalsStayPerReport) {
  std::vector<StudentReport> reports{report_with(1, 1), report_with(1, 1)};
  testing::internal::CaptureStderr();
  // The global seen starts unset for each report, so both get 10 rather than 10 and 20.
  apply_grading(reports, FormulaPolicy{"seen = (seen or 0) + 1 return seen * 10"});
  EXPECT_EQ(reports[0].final_grade, 10.0);
  EXPECT_EQ(reports[1].final_grade, 10.0);
  std::vector<StudentReport> failing{report_with(1, 1)};
  // Standard error is still being captured, so the expected text is this call's line alone; the
  // first call printed nothing.
  apply_grading(failing, FormulaPolicy{"nothing.here"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Grading formula error for s1: chunk:1: attempt to index a nil value (global 'nothing')\n");
  EXPECT_EQ(failing[0].final_grade, 0.0);
}

}  // namespace
