/*
 * Tests evaluate_function_result, which judges one harness output for a single function call
 * against a TestCase's expect, expect_error and check. Output must be exactly one JSON document.
 * Anything else, including printed text before it or NaN, is an Error with the raw text kept as
 * actual and details. Values are written back compact with sorted keys before comparison. The
 * checker is picked in this order: a known builtin name, then a script, then a Python checker
 * file, and otherwise exact comparison. A separate loop checks the 1000-level nesting bound.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "case_result_check.hpp"
#include "quorvel_runner/case_execution.hpp"

using quorvel_core::Json;
namespace models = quorvel_core::models;
using quorvel_runner::python::evaluate_function_result;
using quorvel_runner::python::PythonExecutor;

namespace {

using Check = std::optional<models::CheckMethod>;

// `plain` wraps a bare checker name; `table` wraps a full CheckSpec so rows can set tolerance,
// script, python or function.
Check plain(const char* name) { return models::CheckMethod{models::CheckMethod::Simple{name}}; }
Check table(models::CheckSpec spec) { return models::CheckMethod{std::move(spec)}; }

struct EvaluateCase {
  const char* why;
  const char* output;
  // JSON text, parsed only when present, so a missing value leaves the TestCase without an expect.
  std::optional<const char*> expect;  // JSON text
  std::optional<std::string> expect_error;
  Check check;
  // Filled by the trailing flat fields of each row: status, actual, expected, message and
  // optionally details.
  quorvel_test::ExpectedResult result;  // written flat in each row
};

constexpr auto Passed = models::TestStatus::Passed;
constexpr auto Failed = models::TestStatus::Failed;
constexpr auto Error = models::TestStatus::Error;
// The trailing "..." makes expect_case_result compare only this prefix, so the parser's position
// text is left unchecked.
const std::string parse_failure = "Failed to parse helper output: [json.exception.parse_error.101] parse error at...";

TEST(EvaluateFunctionResult, JudgesTheHarnessOutput) {
  // Worked examples: "2.0 is not 2" keeps 2.0 as written, so the comparison is exact. Plain approx
  // uses 1e-6, shown as 0.000001; 1.4 against 1 fails with the floating-point diff
  // 0.3999999999999999, while a table tolerance of 0.5 accepts it. An unknown builtin falls
  // through to the script when there is one; with no script, the comparison is exact, so 7 fails
  // against 7.0. Checker names are case-sensitive, so "TEXT" is not the text checker.
  const EvaluateCase cases[] = {
      {"not JSON", "Traceback", {}, {}, {}, Error, "Traceback", {}, parse_failure, "Traceback"},
      {"empty output", "", "1", {}, {}, Error, "", {}, parse_failure, ""},
      {"printed text before the result", "hi\n{\"ok\":true,\"value\":1}", "1", {}, {}, Error,
       "hi\n{\"ok\":true,\"value\":1}", {}, parse_failure, "hi\n{\"ok\":true,\"value\":1}"},
      {"NaN is not JSON", R"({"ok":true,"value":NaN})", {}, {}, {}, Error, R"({"ok":true,"value":NaN})", {},
       parse_failure, R"({"ok":true,"value":NaN})"},
      {"equal value", R"({"ok":true,"value":3,"type":"int"})", "3", {}, {}, Passed, "3", "3", {}},
      {"2.0 is not 2", R"({"ok":true,"value":2.0,"type":"float"})", "2", {}, {}, Failed, "2.0", "2",
       "expected 2, got 2.0"},
      {"value written back compact and sorted", R"({"ok":true,"value":{"b":1, "a":[1.5]}})", R"({"a":[1.5],"b":1})",
       {}, {}, Passed, R"({"a":[1.5],"b":1})", R"({"a":[1.5],"b":1})", {}},
      {"no value, no expect: null against null", R"({"ok":true})", {}, {}, {}, Passed, "null", {}, {}},
      {"return where an error was expected", R"({"ok":true,"value":5})", "5", "ValueError", {}, Failed, "5",
       "ValueError error", "Expected ValueError but function returned 5"},
      {"the expected error", R"({"ok":false,"error_type":"ValueError","error_message":"bad"})", {}, "ValueError", {},
       Passed, "ValueError: bad", "ValueError (expected)", {}},
      {"an error, none expected", R"({"ok":false,"error_type":"ValueError","error_message":"bad"})", {}, {}, {},
       Failed, "ValueError: bad", {}, "ValueError: bad"},
      {"an error where a value was expected", R"({"ok":false,"error_type":"ValueError","error_message":"bad"})", "5",
       {}, {}, Failed, "ValueError: bad", "5", "ValueError: bad"},
      {"another error than expected", R"({"ok":false,"error_type":"ValueError","error_message":"bad"})", {},
       "TypeError", {}, Failed, "ValueError: bad", "TypeError error", "ValueError: bad"},
      {"error kinds compare exactly", R"({"ok":false,"error_type":"ValueError","error_message":"bad"})", {},
       "valueerror", {}, Failed, "ValueError: bad", "valueerror error", "ValueError: bad"},
      {"not an object: Unknown", "42", {}, "Unknown", {}, Passed, "Unknown: ", "Unknown (expected)", {}},
      {"ok must be the boolean true", R"({"ok":1,"value":3})", "3", {}, {}, Failed, "Unknown: ", "3", "Unknown: "},
      {"error fields of the wrong kind", R"({"ok":false,"error_type":7,"error_message":null})", {}, {}, {}, Failed,
       "Unknown: ", {}, "Unknown: "},
      {"white space inside is fine", "{ \"ok\" : true , \"value\" : [ 1 , 2 ] }", "[1,2]", {}, {}, Passed, "[1,2]",
       "[1,2]", {}},
      // Checker selection.
      {"plain approx uses 1e-6", R"({"ok":true,"value":1.0000001})", "1", {}, plain("approx"), Passed, "1.0000001",
       "1", {}},
      {"plain approx does not stretch", R"({"ok":true,"value":1.4})", "1", {}, plain("approx"), Failed, "1.4", "1",
       "expected 1 \u00b1 0.000001, got 1.4 (diff: 0.3999999999999999)"},
      {"table approx takes the tolerance", R"({"ok":true,"value":1.4})", "1", {},
       table({.builtin = "approx", .tolerance = 0.5}), Passed, "1.4", "1", {}},
      {"names are case-sensitive: TEXT is exact", R"({"ok":true,"value":"a\n"})", R"("a")", {}, plain("TEXT"), Failed,
       R"("a\n")", R"("a")", "expected \"a\", got \"a\\n\""},
      {"text checker", R"({"ok":true,"value":"a\n"})", R"("a")", {}, plain("text"), Passed, R"("a\n")", R"("a")", {}},
      {"unknown builtin falls through to the script", R"({"ok":true,"value":7})", {}, {},
       table({.builtin = "nonsense", .script = "result == 7"}), Passed, "7", {}, {}},
      {"unknown builtin alone is exact", R"({"ok":true,"value":7})", "7.0", {}, table({.builtin = "nonsense"}),
       Failed, "7", "7.0", "expected 7.0, got 7"},
      {"known builtin wins over the python script", R"({"ok":true,"value":1})", "1", {},
       table({.builtin = "exact", .python = "/no/such/check.py"}), Passed, "1", "1", {}},
      {"script wins over the python script", R"({"ok":true,"value":1})", {}, {},
       table({.script = "result == 1", .python = "/no/such/check.py"}), Passed, "1", {}, {}},
      {"python script runs with the executor's interpreter", R"({"ok":true,"value":1})", "1", {},
       table({.python = "/no/such/check.py"}), Failed, "1", "1",
       "Failed to spawn Python checker '/no/such/check.py': No such file or directory (os error 2)"},
      {"a table with only a checker function is exact", R"({"ok":true,"value":1})", "1.0", {},
       table({.function = "check_it"}), Failed, "1", "1.0", "expected 1.0, got 1"},
      {"an empty table is exact", R"({"ok":true,"value":1})", "1", {}, table({}), Passed, "1", "1", {}},
  };

  // Nesting that would exhaust the stack of the recursive value writers; the
  // result object itself is the first level.
  for (const std::size_t depth : {999, 1000}) {
    // Depth 999 gives 999 arrays inside the result object, 1000 levels in all, which is the bound.
    // Depth 1000 makes 1001 levels and must be refused.
    const std::string value = std::string(depth, '[') + std::string(depth, ']');
    const std::string output = R"({"ok":true,"value":)" + value + "}";
    // A default executor and a case with only a name; no checker runs for either depth.
    const auto result = evaluate_function_result(PythonExecutor{}, output, {.name = "deep"}, 0);
    if (depth == 999) {
      // Empty arrays write back with no spaces, so the actual text equals the input value exactly.
      EXPECT_EQ(result.actual, value);
    } else {
      ASSERT_TRUE(result.failure);
      EXPECT_EQ(result.failure->message, "Failed to parse helper output: values nested deeper than 1000 levels");
    }
  }

  // An interpreter that cannot start shows which one a Python checker used.
  const PythonExecutor executor{.python_path = "/no/such/python"};
  for (const auto& c : cases) {
    // Built afresh for each row so that expect_error and check come straight from the table.
    models::TestCase test_case{.name = "c1", .expect_error = c.expect_error, .check = c.check};
    if (c.expect) test_case.expect = Json::parse(*c.expect);
    // 17 is the elapsed time passed in; expect_case_result checks that it comes back unchanged.
    const auto result = evaluate_function_result(executor, c.output, test_case, 17);

    SCOPED_TRACE(c.why);
    quorvel_test::expect_case_result(result, "c1", 17, c.result);
  }
}

}  // namespace
