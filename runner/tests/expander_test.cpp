/*
 * Tests expand_cases, which turns a list of test cases into the cases a run executes. Cases
 * without parametrize are copied unchanged, and each parametrised case is replaced by count
 * generated cases. The argument lists of those cases come from the generator expressions in the
 * case's args map. The tests check output order, which fields a generated case keeps, how a
 * failing expression shows up, that a seed fixes the values, and that large counts expand in full.
 */
#include <gtest/gtest.h>

#include "quorvel_runner/expander.hpp"

using namespace quorvel_core::models;
using quorvel_core::Json;
using quorvel_core::json_text;
using quorvel_runner::expander::expand_cases;

namespace {

// Builds a case holding only a name and a Parametrize block, so each test sets just the fields it
// inspects; seed stays empty unless given.
TestCase parametrised(std::string name, std::uint64_t count, std::map<std::string, std::string> args,
                      std::optional<std::uint64_t> seed = std::nullopt) {
  return TestCase{.name = std::move(name),
                  .parametrize = Parametrize{.count = count, .seed = seed, .args = std::move(args)}};
}

// The argument lists of all expanded cases, for comparing expansions.
Json all_args(const std::vector<TestCase>& cases) {
  Json lists = Json::array();
  // Each case's args vector becomes one inner JSON array, so two whole expansions compare with one
  // equality.
  for (const auto& test_case : cases) lists.push_back(test_case.args);
  return lists;
}

}  // namespace

TEST(ExpandCases, CopiesOrdinaryCasesAndReplacesParametrisedOnes) {
  TestCase plain{.name = "plain", .id = "p1", .args = {1, "x"}, .expect = Json(2), .stdin = "in",
                 .check = CheckMethod{CheckMethod::Simple{"exact"}}, .timeout = 3, .function = "f"};
  // The expressions are written b then a; the generated args below follow the map's key order
  // instead.
  TestCase sorting = parametrised("sorting", 3, {{"b", "int(1, 3)"}, {"a", "bool()"}});
  sorting.id = "s";
  sorting.args = {"ignored"};
  sorting.expect = Json(5);
  sorting.expect_error = "ValueError";
  sorting.stdin = "in";
  sorting.expected_stdout = "out";
  sorting.function = "g";
  sorting.timeout = 7;
  sorting.check = CheckMethod{CheckSpec{.builtin = "approx", .tolerance = 0.5}};
  // A count of 0 makes "gone" vanish, so four inputs give 1 + 3 + 0 + 1 = 5 outputs, with the
  // plain copies at positions 0 and 4 and the generated ones between them.
  const std::vector<TestCase> cases{plain, sorting, parametrised("gone", 0, {{"a", "int(1, 2)"}}), plain};

  auto expanded = expand_cases(cases);

  ASSERT_EQ(expanded.size(), 5u);
  for (auto index : {0, 4}) {
    const auto& copy = expanded[index];
    EXPECT_EQ(copy.name, "plain");
    EXPECT_EQ(copy.id, "p1");
    EXPECT_EQ(copy.args, plain.args);
    EXPECT_EQ(copy.expect, plain.expect);
    EXPECT_EQ(copy.stdin, "in");
    // std::get throws if the copy holds another check form, which fails the test.
    EXPECT_EQ(std::get<CheckMethod::Simple>(copy.check->form).name, "exact");
    EXPECT_EQ(copy.timeout, 3u);
    EXPECT_EQ(copy.function, "f");
  }
  for (int i = 0; i < 3; ++i) {
    const auto& generated = expanded[1 + i];
    // Each name gets its index in brackets, counted from 0 within its own parametrised case.
    EXPECT_EQ(generated.name, "sorting [" + std::to_string(i) + "]");
    ASSERT_EQ(generated.args.size(), 2u);
    EXPECT_TRUE(generated.args[0].is_boolean()) << "a sorts before b";
    EXPECT_TRUE(generated.args[1].is_number_integer() && generated.args[1] >= 1 && generated.args[1] <= 3);
    // Only timeout and check carry over; every other optional field, including parametrize itself,
    // is left empty, and the fixed args are replaced.
    EXPECT_EQ(generated.timeout, 7u);
    const auto& check = std::get<CheckSpec>(generated.check->form);
    EXPECT_EQ(check.builtin, "approx");
    EXPECT_EQ(check.tolerance, 0.5);
    EXPECT_FALSE(generated.id || generated.expect || generated.expect_error || generated.stdin ||
                 generated.expected_stdout || generated.parametrize || generated.function);
  }
  // The input is left as it was.
  EXPECT_EQ(cases[1].args, std::vector<Json>{"ignored"});
  EXPECT_TRUE(cases[1].parametrize.has_value());
}

TEST(ExpandCases, EmptyArgsGiveEmptyArgumentLists) {
  // With no expressions each generated case still exists, with an empty argument list; an unset
  // check stays unset.
  auto expanded = expand_cases({parametrised("none", 2, {})});
  ASSERT_EQ(expanded.size(), 2u);
  EXPECT_TRUE(expanded[0].args.empty() && expanded[1].args.empty());
  EXPECT_FALSE(expanded[0].check.has_value());
}

// A failing expression gives null, and draws nothing that the others miss.
TEST(ExpandCases, FailingExpressionGivesNullAndTheRunGoesOn) {
  // a lacks its second bound and c lacks its max, so both fail. b sits between them in key order,
  // so equal b values in both runs show the failures left the stream untouched.
  auto with_failure = expand_cases({parametrised("p", 4, {{"a", "int(1)"}, {"b", "int(0, 1000000)"},
                                                          {"c", "list(int(0, 9), 1)"}})});
  auto without = expand_cases({parametrised("p", 4, {{"b", "int(0, 1000000)"}})});
  ASSERT_EQ(with_failure.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(with_failure[i].args.size(), 3u);
    EXPECT_TRUE(with_failure[i].args[0].is_null());
    EXPECT_EQ(with_failure[i].args[1], without[i].args[0]);
    EXPECT_TRUE(with_failure[i].args[2].is_null());
  }
}

TEST(ExpandCases, SameSeedSameCasesEveryTime) {
  // p has no seed and q has seed 0 over the same expressions, so q's five cases must equal p's,
  // which holds only if q starts a fresh stream instead of continuing p's.
  const std::vector<TestCase> cases{
      parametrised("p", 5, {{"n", "int(-1000, 1000)"}, {"s", "str(0, 8)"}, {"xs", "list(float(0, 1), 0, 4)"}}),
      parametrised("q", 5, {{"n", "int(-1000, 1000)"}, {"s", "str(0, 8)"}, {"xs", "list(float(0, 1), 0, 4)"}}, 0)};
  auto first = expand_cases(cases);
  auto second = expand_cases(cases);
  EXPECT_EQ(all_args(first), all_args(second));
  // Each parametrised case has a generator of its own; an absent seed is 0.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(first[i].args, first[5 + i].args);

  auto reseeded = expand_cases({parametrised("p", 5, {{"n", "int(-1000, 1000)"}}, 1)});
  // The same expression under seed 1 and under the default seed must give different values.
  EXPECT_NE(all_args(reseeded), all_args(expand_cases({parametrised("p", 5, {{"n", "int(-1000, 1000)"}})})));
}

// Pins the generated values of one seed: a change of algorithm shows here.
TEST(ExpandCases, GoldenValuesForOneSeed) {
  auto expanded = expand_cases({parametrised(
      "g", 3, {{"b", "bool()"}, {"f", "float(0, 10)"}, {"i", "int(1, 100)"}, {"l", "list(int(0, 9), 2, 3)"},
               {"s", "str(2, 4)"}, {"c", "choice([\"x\", \"y\", \"z\"])"}},
      2026)});
  // The exact json_text output is compared, so number formatting is pinned too; each inner array
  // follows key order b, c, f, i, l, s.
  EXPECT_EQ(json_text(all_args(expanded)),
            R"([[true,"x",8.125094267576175,90,[7,8,8],"8ybv"],)"
            R"([true,"y",7.492079438666081,22,[7,3],"9o"],)"
            R"([false,"z",1.308493203011658,92,[8,2],"ia7"]])");
}

TEST(ExpandCases, LargeCountExpandsInFull) {
  auto expanded = expand_cases({parametrised("big", 10000, {{"a", "int(0, 9)"}})});
  ASSERT_EQ(expanded.size(), 10000u);
  // The last index is count − 1, here 9999.
  EXPECT_EQ(expanded.back().name, "big [9999]");
  EXPECT_EQ(expanded[1234].name, "big [1234]");
}
