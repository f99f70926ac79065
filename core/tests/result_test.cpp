/*
 * Checks how StudentReport totals its cases and pass rate, and the exact JSON text that serialize
 * and json_text produce for results, reports and parsed values. The JSON checks compare whole
 * strings. That pins member order (sorted by name), null for unset optionals and non-finite
 * floats, and whether a number prints as an integer or a float.
 */
#include <gtest/gtest.h>

#include "quorvel_core/json.hpp"
#include "quorvel_core/models/result.hpp"

using namespace quorvel_core;
using namespace quorvel_core::models;

TEST(StudentReportTotals, EmptyReportHasZeroRate) {
  StudentReport report{.student_id = "s"};
  // A spec with no cases keeps both totals at zero, and the rate must come out as 0 instead of
  // dividing by zero.
  report.test_results.push_back({"spec", {}});
  EXPECT_EQ(report.total_cases(), 0u);
  EXPECT_EQ(report.total_passed(), 0u);
  EXPECT_EQ(report.pass_rate(), 0.0);
}

TEST(StudentReportTotals, OnlyPassedCountsAndRateIsComputedInOrder) {
  StudentReport report{.student_id = "s"};
  TestResult spec{"spec", {}};
  for (auto status : {TestStatus::Passed, TestStatus::Failed, TestStatus::Missing}) {
    spec.cases.push_back({.case_name = "c", .status = status});
  }
  report.test_results.push_back(spec);
  report.test_results.push_back({"other", {{.case_name = "d", .status = TestStatus::Error},
                                           {.case_name = "e", .status = TestStatus::Timeout}}});
  // Only Passed counts toward the passed total: 1 of 5 cases across both specs gives 1 / 5 * 100 =
  // 20.
  EXPECT_EQ(report.total_cases(), 5u);
  EXPECT_EQ(report.total_passed(), 1u);
  EXPECT_DOUBLE_EQ(report.pass_rate(), 20.0);
  report.test_results.pop_back();
  // Exact equality holds only if the rate is passed / total * 100 in that order. With the second
  // spec dropped that is 1 / 3 * 100, which may round differently from 100 / 3.
  EXPECT_EQ(report.pass_rate(), 1.0 / 3.0 * 100.0);
}

TEST(ResultJson, CaseResultHasEveryMemberInByteOrder) {
  CaseResult timeout{.case_name = "slow", .status = TestStatus::Timeout, .elapsed_ms = 2000};
  // Unset optionals still appear as null members, and members come in byte order of their names.
  EXPECT_EQ(json_text(serialize(timeout)),
            R"({"actual":null,"case_name":"slow","elapsed_ms":2000,"expected":null,"failure":null,"status":"timeout"})");
  CaseResult failed{.case_name = "f", .status = TestStatus::Failed, .actual = "1", .expected = "2",
                    .failure = FailureDetail{"wrong", ""}};
  EXPECT_EQ(json_text(serialize(failed)),
            R"({"actual":"1","case_name":"f","elapsed_ms":null,"expected":"2","failure":{"details":"","message":"wrong"},"status":"failed"})");
}

TEST(ResultJson, ReportFloatsStayFloatsAndNonFiniteBecomesNull) {
  StudentReport report{.student_id = "alice", .final_grade = 100.0, .backend_name = "python",
                       .lint_score = std::numeric_limits<double>::quiet_NaN()};
  report.test_results.push_back({"spec", {}});
  EXPECT_EQ(json_text(serialize(report)),
            R"({"backend_name":"python","final_grade":100.0,"lint_score":null,"student_id":"alice","student_name":null,"test_results":[{"cases":[],"spec_name":"spec"}]})");
  report.final_grade.reset();
  report.lint_score = std::numeric_limits<double>::infinity();
  const auto form = serialize(report);
  EXPECT_TRUE(form["final_grade"].is_null());
  EXPECT_TRUE(form["lint_score"].is_null());
}

TEST(JsonText, NumbersKeepTheirKind) {
  // Whole numbers keep their integer or float kind through parse and print, and object keys are
  // printed sorted.
  EXPECT_EQ(json_text(Json::parse("[1, 1.0, 2.5, -3, {\"b\":1,\"a\":2}]")), R"([1,1.0,2.5,-3,{"a":2,"b":1}])");
  // text_form gives a string's own characters without quotes or escapes, and any other value as
  // its JSON text.
  EXPECT_EQ(text_form(Json("x y")), "x y");
  EXPECT_EQ(text_form(Json::parse("\"x\\\"\"")), "x\"");
  EXPECT_EQ(text_form(Json::parse("[\"x\"]")), "[\"x\"]");
}
