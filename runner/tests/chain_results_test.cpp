/*
 * Tests parse_chain_results, which splits one harness output for a chain of cases into one
 * CaseResult per case. Output that is not JSON, or a document that is neither an array nor a setup
 * failure, gives every case the same Error, with the raw text as actual and details. A setup
 * failure gives every case the same Error naming the setup. An array is matched to the cases by
 * position. Each result carries the elapsed time it was given, and no cases always yields no
 * results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_result_check.hpp"
#include "quorvel_core/json_reader.hpp"
#include "quorvel_runner/chain.hpp"

using quorvel_core::Json;
namespace models = quorvel_core::models;
using quorvel_runner::python::parse_chain_results;
using quorvel_runner::python::PythonExecutor;

namespace {

using Expected = quorvel_test::ExpectedResult;

// One row of the table: `why` labels failures, `output` is the harness text, and `results` holds
// one expectation per case, in the order of `cases`.
struct ChainCase {
  const char* why;
  const char* output;
  std::vector<Expected> results;  // one per case below
};

// Short names keep the flat table rows readable.
constexpr auto Passed = models::TestStatus::Passed;
constexpr auto Failed = models::TestStatus::Failed;
constexpr auto Error = models::TestStatus::Error;

// For outputs that fail the whole chain, every one of the three cases expects the identical
// result.
std::vector<Expected> three(const Expected& e) { return {e, e, e}; }

TEST(ChainResults, OneResultPerCaseFromTheHarnessOutput) {
  // Case 0 expects 1; case 1 expects a ValueError; case 2 expects nothing.
  std::vector<models::TestCase> cases(3);
  cases[0] = {.name = "first", .expect = Json(1)};
  cases[1] = {.name = "second", .expect_error = "ValueError"};
  cases[2] = {.name = "third"};

  // Same text as the first row's output: unparseable output comes back unchanged as both actual
  // and details.
  const std::string garbage = "oops {\"ok\":true}";
  // Notes on the rows: "too few elements" leaves case 2 with no element, so it gets Error. In "by
  // position only", the element named "third" is still judged against case 0's expect of 1, giving
  // "expected 1, got 2", and the fourth element is dropped. With "checked" true the harness's
  // verdict stands, so 9 passes against 1, and a non-string message becomes "". Elements that are
  // not objects, or lack an error type, read as "Unknown: ".
  const ChainCase rows[] = {
      {"not JSON", "oops {\"ok\":true}",
       three({Error, garbage, {}, "Failed to parse chain output: [json.exception.parse_error.101]...", garbage})},
      {"setup failure", R"({"setup_failed":true,"id":"board","error_type":"NameError","error_message":"x"})",
       three({Error, {}, {}, "Setup 'board' failed: NameError: x"})},
      {"setup failure with fields missing or of the wrong kind", R"({"setup_failed":true,"id":3,"error_type":null})",
       three({Error, {}, {}, "Setup 'unknown' failed: Error: "})},
      {"setup_failed false", R"({"setup_failed":false})",
       three({Error, R"({"setup_failed":false})", {}, "Chain output is not an array", R"({"setup_failed":false})"})},
      {"a number", "42", three({Error, "42", {}, "Chain output is not an array", "42"})},
      {"too few elements",
       R"([{"ok":true,"value":1},{"ok":false,"error_type":"ValueError","error_message":"bad"}])",
       {{Passed, "1", "1", {}},
        {Passed, "ValueError: bad", "ValueError (expected)", {}},
        {Error, {}, {}, "No result returned for this case"}}},
      {"by position only; extra elements ignored",
       R"([{"ok":true,"name":"third","value":2},{"ok":true,"value":5},{"ok":true},{"ok":false}])",
       {{Failed, "2", "1", "expected 1, got 2"},
        {Failed, "5", "ValueError error", "Expected ValueError but function returned 5"},
        {Passed, "null", {}, {}}}},
      {"judged by the harness",
       R"([{"ok":true,"checked":true,"value":9,"message":"fine"},)"
       R"({"ok":false,"checked":true,"value":[1],"message":"too short"},{"ok":1,"checked":true,"message":7}])",
       {{Passed, "9", "1", {}}, {Failed, "[1]", {}, "too short"}, {Failed, {}, {}, ""}}},
      {"elements that are not objects", R"([5,"x",null])",
       {{Failed, "Unknown: ", "1", "Unknown: "},
        {Failed, "Unknown: ", "ValueError error", "Unknown: "},
        {Failed, "Unknown: ", {}, "Unknown: "}}},
      {"white space around the document", "\n [ {\"ok\": false, \"error_type\": \"KeyError\"}, {}, {} ] \n",
       {{Failed, "KeyError: ", "1", "KeyError: "},
        {Failed, "Unknown: ", "ValueError error", "Unknown: "},
        {Failed, "Unknown: ", {}, "Unknown: "}}},
  };

  // The interpreter path points nowhere; none of these rows needs a process to start.
  const PythonExecutor executor{.python_path = "/no/such/python"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // The engine hands over trimmed text; the reader accepts white space too.
    const auto results = parse_chain_results(executor, row.output, cases, 42);
    // ASSERT stops the row here, so the indexing below stays within both vectors.
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      quorvel_test::expect_case_result(results[i], cases[i].name, 42, row.results[i]);
    }
  }
}

// For example, nested_arrays(3) gives "[[[0]]]": depth opening brackets around a single 0.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); }

// Wraps a value's JSON text as a successful call's element, e.g. returned("1") is
// {"ok":true,"value":1}.
std::string returned(std::string_view value) { return R"({"ok":true,"value":)" + std::string(value) + "}"; }

TEST(ChainResults, NestingIsBoundedPerValueAsInASingleCall) {
  // A value 999 deep is as deep as a single call's report lets it be; one
  // level more fails that case alone.
  const std::string deep = nested_arrays(999), deeper = nested_arrays(1000);
  std::vector<models::TestCase> cases(4);
  cases[0] = {.name = "before", .expect = Json(1)};
  // The expectation is parsed from the same 999-deep text, so the case passes only if the value
  // survives the chain parser intact; .value() would throw if read_json refused it.
  cases[1] = {.name = "deep", .expect = quorvel_core::read_json(deep).value()};
  cases[2] = {.name = "deeper", .expect = Json(2)};
  cases[3] = {.name = "after", .expect = Json(3)};
  // A four-element array in which only the third element goes past the nesting bound.
  const std::string output =
      "[" + returned("1") + "," + returned(deep) + "," + returned(deeper) + "," + returned("3") + "]";

  const PythonExecutor executor{.python_path = "/no/such/python"};
  const auto results = parse_chain_results(executor, output, cases, 42);
  ASSERT_EQ(results.size(), cases.size());
  // The deeper case alone is Error, and its actual and details are that element's own text, not
  // the whole output; the cases on either side are still judged normally.
  const Expected expected[] = {
      {Passed, "1", "1", {}},
      {Passed, deep, deep, {}},
      {Error, returned(deeper), {}, "Failed to parse chain output: values nested deeper than 1000 levels",
       returned(deeper)},
      {Passed, "3", "3", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    quorvel_test::expect_case_result(results[i], cases[i].name, 42, expected[i]);
  }

  // A document that is not an array is one value, bounded whole.
  const std::string setup_failure = R"({"setup_failed":true,"id":)" + nested_arrays(1000) + "}";
  // Each result is checked against its own case name; what matters here is that every case gets
  // the same Error carrying the whole document.
  for (const auto& result : parse_chain_results(executor, setup_failure, cases, 42)) {
    quorvel_test::expect_case_result(result, result.case_name, 42,
                                     {Error, setup_failure, {}, "Failed to parse chain output: values nested deeper than 1000 levels",
                                      setup_failure});
  }
}

TEST(ChainResults, NoCasesNoResults) {
  const PythonExecutor executor{.python_path = "/no/such/python"};
  // With no cases there is nothing to report to, so even unparseable output yields an empty
  // vector.
  EXPECT_TRUE(parse_chain_results(executor, "[]", {}, 1).empty());
  EXPECT_TRUE(parse_chain_results(executor, "nonsense", {}, 1).empty());
}

}  // namespace
