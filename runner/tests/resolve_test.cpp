/*
 * These tests cover reference resolution. A string that starts with $ becomes the context value
 * named by the rest of the string. Names match exactly and with case, a missing name gives null,
 * and other strings and scalars are kept. Arrays and object values are walked, but keys are not,
 * and a substituted value is never resolved again. resolve_args does the same for each argument
 * and returns a new vector.
 */
#include <gtest/gtest.h>

#include "quorvel_runner/resolve.hpp"

using namespace quorvel_runner::resolve;

namespace {

// The names probe edge cases: an empty name, a dot that is only a character and not a path, a name
// that starts with $, and values that hold references themselves.
const SetupContext context{
    {"x", Json::array({1, 2})},
    {"", "empty name"},
    {"a.b", 3},
    {"$x", "dollar x"},
    {"holder", "$x"},
    {"board", Json::parse(R"({"cells": ["$x", 1]})")},
};

}  // namespace

TEST(ResolveRefs, Table) {
  const std::pair<Json, Json> table[] = {
      {1, 1},
      {nullptr, nullptr},
      {true, true},
      {1.5, 1.5},
      {"plain", "plain"},
      {"$x", Json::array({1, 2})},
      {"$missing", nullptr},
      {"$X", nullptr},
      {"$", "empty name"},
      {"$a.b", 3},
      {"$$x", "dollar x"},
      {"$ x", nullptr},
      {"total: $5", "total: $5"},
      {"x$", "x$"},
      // Substituted values are not resolved again.
      {"$holder", "$x"},
      {"$board", Json::parse(R"({"cells": ["$x", 1]})")},
      {Json::parse(R"([["$x"], ["$a.b", "y"]])"), Json::parse(R"([[[1, 2]], [3, "y"]])")},
      {Json::parse(R"({"$x": "$x", "k": {"deep": "$missing"}})"), Json::parse(R"({"$x": [1, 2], "k": {"deep": null}})")},
  };
  for (const auto& [value, expected] : table) {
    auto resolved = resolve_refs(value, context);
    EXPECT_EQ(resolved, expected) << value.dump();
    EXPECT_EQ(resolved.type(), expected.type()) << value.dump();
  }
}

TEST(ResolveArgs, ResolvesEachArgumentAndLeavesTheInputAlone) {
  const std::vector<Json> args{1, "$x", Json::array({"$a.b"}), "$nothing"};
  const auto copy = args;
  EXPECT_EQ(resolve_args(args, context), (std::vector<Json>{1, Json::array({1, 2}), Json::array({3}), nullptr}));
  EXPECT_EQ(args, copy);

  // With an empty context, every reference becomes null, including the one inside the array.
  EXPECT_EQ(resolve_args(args, {}), (std::vector<Json>{1, nullptr, Json::array({nullptr}), nullptr}));
  EXPECT_TRUE(resolve_args({}, context).empty());
}
