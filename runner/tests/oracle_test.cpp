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

TestCase parametrised(const std::string& name, Oracle oracle = {}) {
  return {.name = name, .parametrize = Parametrize{.args = {{"y", "int(0, 1)"}, {"x", "int(0, 1)"}}, .oracle = oracle}};
}

TEST(FindParent, FirstParametrisedCaseWhoseNameIsAPrefix) {
  const std::vector<TestCase> cases{{.name = "s"}, parametrised("sum"), parametrised("a"), parametrised("ab"),
                                    parametrised("")};
  const struct {
    const char* name;
    const char* parent;  // null: no parent
  } table[] = {
      {"sum [0]", "sum"}, {"sum_empty", "sum"}, {"sum", "sum"}, {"ab [1]", "a"},
      {"Sum [0]", ""},    {"s", ""},            {"", ""},
  };
  for (const auto& row : table) {
    const TestCase* parent = oracle::find_parent(cases, row.name);
    ASSERT_NE(parent, nullptr) << row.name;
    EXPECT_EQ(parent->name, row.parent) << row.name;
  }
  const std::vector<TestCase> without_catch_all{parametrised("sum")};
  EXPECT_EQ(oracle::find_parent(without_catch_all, "su"), nullptr);
  EXPECT_EQ(oracle::find_parent({{.name = "sum"}}, "sum [0]"), nullptr);
}

TEST(ResolveOracle, ScriptAndCheckOracles) {
  const auto executor = python::PythonExecutor::create(test_python());
  const TestSpec spec{.meta = {.name = "n", .file = "f.py", .function = "f"}};
  const auto names = oracle::argument_names(*parametrised("p").parametrize);
  ASSERT_EQ(names, (std::vector<std::string>{"x", "y"}));

  const struct {
    Oracle oracle;
    std::vector<Json> args;
    std::optional<Json> expect;
  } table[] = {
      {{.script = "x * 10 + y"}, {3, 4}, Json(34)},
      {{.script = "x + y"}, {3}, Json("old")},  // y is unbound: the expression fails
      {{.script = "x"}, {3, 4, 5}, Json(3)},
      {{.script = "x +"}, {3, 4}, Json("old")},
      {{.script = "{1, 2}"}, {3, 4}, Json(nullptr)},
      {{.python = "x"}, {3, 4}, Json("old")},
      {{.script = "x", .check = "sorted"}, {3, 4}, Json(3)},
  };
  for (const auto& row : table) {
    TestCase test_case{.name = "p", .args = row.args, .expect = Json("old")};
    oracle::resolve_oracle(executor, spec, test_case, row.oracle, names);
    EXPECT_EQ(test_case.expect, row.expect) << row.args.size();
    EXPECT_FALSE(test_case.check.has_value());
  }

  TestCase checked{.name = "p", .expect = Json(1), .check = CheckMethod{CheckSpec{.builtin = "approx"}}};
  oracle::resolve_oracle(executor, spec, checked, {.check = "sorted"}, names);
  ASSERT_TRUE(checked.check.has_value());
  const auto* simple = std::get_if<CheckMethod::Simple>(&checked.check->form);
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(simple->name, "sorted");
  EXPECT_EQ(checked.expect, Json(1));
}

TEST(ResolveOracle, ReferenceSolutionGivesTheExpectation) {
  ScratchDir dir;
  const auto reference = dir.write("ref.py",
                                   "def f(a, b):\n"
                                   "    if a < 0:\n"
                                   "        raise ValueError('negative')\n"
                                   "    return a * b\n");
  const auto executor = python::PythonExecutor::create(test_python());
  const TestSpec spec{.meta = {.name = "n", .file = "f.py", .function = "f"}};
  const Oracle oracle{.reference = reference.string(), .script = "0"};

  // 9 even though the reference's own result fails against the old value;
  // a reference that raises leaves the case without any expectation.
  const struct {
    std::vector<Json> args;
    std::optional<Json> expect;
  } table[] = {{{3, 3}, Json(9)}, {{-1, 3}, std::nullopt}};
  for (const auto& row : table) {
    TestCase test_case{.name = "p", .args = row.args, .expect = Json(1)};
    oracle::resolve_oracle(executor, spec, test_case, oracle, {"a", "b"});
    EXPECT_EQ(test_case.expect, row.expect);
  }
}

}  // namespace
