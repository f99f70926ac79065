// Oracles: which parametrised case is a case's parent, and what each kind of
// oracle does to the case.
#include <gtest/gtest.h>

#include "child_test_support.hpp"
#include "quorvel_runner/oracle.hpp"

using namespace quorvel_runner;
using namespace quorvel_core::models;
using quorvel_core::Json;
using quorvel_test::ScratchDir;
using quorvel_test::test_python;

namespace {

// Lists the arguments y before x, so that argument_names can be seen to return them sorted.
TestCase parametrised(const std::string& name, Oracle oracle = {}) {
  return {.name = name, .parametrize = Parametrize{.args = {{"y", "int(0, 1)"}, {"x", "int(0, 1)"}}, .oracle = oracle}};
}

TEST(FindParent, FirstParametrisedCaseWhoseNameIsAPrefix) {
  // The empty-named case is a prefix of every name, so it catches all. The non-parametrised "s" is
  // never a parent.
  const std::vector<TestCase> cases{{.name = "s"}, parametrised("sum"), parametrised("a"), parametrised("ab"),
                                    parametrised("")};
  const struct {
    const char* name;
    const char* parent;  // null: no parent
  } table[] = {
      {"sum [0]", "sum"}, {"sum_empty", "sum"}, {"sum", "sum"}, {"ab [1]", "a"},
      {"Sum [0]", ""},    {"s", ""},            {"", ""},
  };
  // The first match in list order wins, not the longest: "ab [1]" gets "a". No separator is needed
  // ("sum_empty"), and matching is case-sensitive, so "Sum [0]" falls to the catch-all.
  for (const auto& row : table) {
    const TestCase* parent = oracle::find_parent(cases, row.name);
    ASSERT_NE(parent, nullptr) << row.name;
    EXPECT_EQ(parent->name, row.parent) << row.name;
  }
  const std::vector<TestCase> without_catch_all{parametrised("sum")};
  // Without a catch-all, a name with no parametrised prefix has no parent, and a matching case
  // that is not parametrised is not one either.
  EXPECT_EQ(oracle::find_parent(without_catch_all, "su"), nullptr);
  EXPECT_EQ(oracle::find_parent({{.name = "sum"}}, "sum [0]"), nullptr);
}

TEST(ResolveOracle, ScriptAndCheckOracles) {
  const auto executor = python::PythonExecutor::create(test_python());
  const TestSpec spec{.meta = {.name = "n", .file = "f.py", .function = "f"}};
  const auto names = oracle::argument_names(*parametrised("p").parametrize);
  ASSERT_EQ(names, (std::vector<std::string>{"x", "y"}));

  // An expression that fails leaves the case as it was and says why.
  const struct {
    Oracle oracle;
    std::vector<Json> args;
    std::optional<Json> expect;
    std::string reason;  // empty: the oracle gave what it gives
  } table[] = {
      {{.script = "x * 10 + y"}, {3, 4}, Json(34), ""},
      {{.script = "x + y"}, {3}, Json("old"), "failed: "},  // y is unbound
      {{.script = "x"}, {3, 4, 5}, Json(3), ""},
      {{.script = "x +"}, {3, 4}, Json("old"), "failed: "},
      {{.script = "{1, 2}"}, {3, 4}, Json(nullptr), ""},
      {{.python = "x"}, {3, 4}, Json("old"), ""},
      {{.script = "x", .check = "sorted"}, {3, 4}, Json(3), ""},
  };
  // Arguments bind to the sorted names in order, so {3, 4} gives x=3, y=4 and 34. Extra arguments
  // are ignored, a set result becomes null, and an oracle with only python keeps the expectation
  // and succeeds.
  for (const auto& row : table) {
    SCOPED_TRACE(row.oracle.script.value_or("python"));
    TestCase test_case{.name = "p", .args = row.args, .expect = Json("old")};
    const auto resolved = oracle::resolve_oracle(executor, spec, test_case, row.oracle, names);
    EXPECT_EQ(test_case.expect, row.expect);
    // No row gains a check, not even the one whose oracle names "sorted"; the case below, which
    // has a check, has it replaced.
    EXPECT_FALSE(test_case.check.has_value());
    ASSERT_EQ(resolved.has_value(), row.reason.empty());
    if (resolved) continue;
    // The source quotes the failing expression, and the reason starts with "failed: " both for the
    // unbound y and for the syntax error.
    EXPECT_EQ(resolved.error().source, "oracle expression '" + *row.oracle.script + "'");
    EXPECT_TRUE(resolved.error().reason.starts_with(row.reason)) << resolved.error().reason;
    EXPECT_GT(resolved.error().reason.size(), row.reason.size());  // the engine's own error follows
  }

  // A case that already has a check gets the oracle's check in its place as a simple name, with
  // its expectation untouched.
  TestCase checked{.name = "p", .expect = Json(1), .check = CheckMethod{CheckSpec{.builtin = "approx"}}};
  oracle::resolve_oracle(executor, spec, checked, {.check = "sorted"}, names);
  ASSERT_TRUE(checked.check.has_value());
  const auto* simple = std::get_if<CheckMethod::Simple>(&checked.check->form);
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(simple->name, "sorted");
  EXPECT_EQ(checked.expect, Json(1));
}

// A reference's value replaces the case's expectation, even when the
// reference's own result fails against it; a reference that gives none
// leaves the case as it was and says why.
TEST(ResolveOracle, ReferenceSolutionGivesTheExpectationOrSaysWhyNot) {
  ScratchDir dir;
  // f raises for a negative a. For a == 0 it ends its process at once through the posix module, so
  // no result reaches the helper's output.
  const std::string reference = dir.write("ref.py",
                                          "def f(a, b):\n"
                                          "    if a < 0:\n"
                                          "        raise ValueError('negative')\n"
                                          "    if a == 0:\n"
                                          "        import sys\n"
                                          "        sys.modules['posix']._exit(3)\n"
                                          "    return a * b\n").string();
  const std::string unchosen = dir.write("other.py", "def g():\n    pass\n").string();
  const std::string printer = dir.write("f_io.py", "print('[1, 2]' if input() == 'json' else 'hello')\n").string();
  const std::string missing = (dir.path() / "powr.py").string();
  const auto executor = python::PythonExecutor::create(test_python());
  const auto no_interpreter = python::PythonExecutor::create("/nonexistent/python3");
  // The function spec calls f from the reference. The program spec, having no function, runs the
  // reference as a program fed the case's stdin.
  const TestSpec function_spec{.meta = {.name = "n", .file = "f.py", .function = "f"}};
  const TestSpec program_spec{.meta = {.name = "n", .file = "f.py"}};

  const struct {
    const python::PythonExecutor& executor;
    const TestSpec& spec;
    std::string reference;
    std::vector<Json> args;
    std::optional<std::string> stdin;
    std::optional<Json> expect;
    std::string reason;  // empty: the reference gave the value
  } table[] = {
      {executor, function_spec, reference, {3, 3}, {}, Json(9), ""},
      {executor, program_spec, printer, {}, "json", Json::array({1, 2}), ""},
      {executor, function_spec, reference, {-1, 3}, {}, Json(1), "raised ValueError: negative"},
      {executor, function_spec, reference, {0, 3}, {}, Json(1), "failed: Failed to parse helper output"},
      {executor, function_spec, missing, {3, 3}, {}, Json(1), "was not found"},
      {executor, function_spec, unchosen, {3, 3}, {}, Json(1), "does not match 'f.py'"},
      {executor, program_spec, printer, {}, "text", Json(1), "printed output that is not JSON"},
      {no_interpreter, function_spec, reference, {3, 3}, {}, Json(1), "failed: Failed to spawn python"},
  };
  // Each row starts from an expectation of 1, which a reference value replaces: {3, 3} gives 9,
  // and "json" gives [1, 2]. Each failure keeps 1 and names its cause: a missing file, a file that
  // does not match f.py, text that is not JSON, or an interpreter that cannot start.
  for (const auto& row : table) {
    SCOPED_TRACE(row.reason);
    TestCase test_case{.name = "p", .args = row.args, .expect = Json(1), .stdin = row.stdin};
    // The argument names a and b are given here rather than taken from a parametrised case.
    const auto resolved = oracle::resolve_oracle(row.executor, row.spec, test_case, {.reference = row.reference}, {"a", "b"});
    EXPECT_EQ(test_case.expect, row.expect);
    ASSERT_EQ(resolved.has_value(), row.reason.empty());
    if (resolved) continue;
    EXPECT_EQ(resolved.error().source, "reference solution '" + row.reference + "'");
    EXPECT_TRUE(resolved.error().reason.starts_with(row.reason)) << resolved.error().reason;
  }
  // failure_text prefixes "No expected value: " and joins the source and reason with a space.
  EXPECT_EQ(oracle::failure_text({"reference solution '" + missing + "'", "was not found"}),
            "No expected value: reference solution '" + missing + "' was not found");
}

}  // namespace
