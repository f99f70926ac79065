#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "failing_allocations.hpp"
#include "quorvel_core/json_release.hpp"
#include "quorvel_core/models/case_release.hpp"

using namespace quorvel_core;
using test_support::allocation_budget;
using test_support::allocations_during;

namespace {

Json nested(std::size_t depth) {
  Json value = Json::array({1, "text", Json::object({{"k", Json::array({2, 3})}})});
  for (std::size_t i = 0; i < depth; ++i) value = Json::array({std::move(value), i});
  return value;
}

}  // namespace

TEST(Release, LeavesNothingWhoseDestructionAllocates) {
  Json flat = Json::array();
  for (int i = 0; i < 100'000; ++i) flat.push_back(i);
  const Json values[] = {
      flat,
      Json::array({flat, Json::array({flat, Json::object({{"a", flat}, {"b", "text"}})})}),
      Json::object({{"list", flat}, {"empty", Json::array()}, {"object", Json::object({{"x", Json::object()}})}}),
      nested(1000),
      Json("a string"),
      Json(7),
  };
  // The library's own destructor allocates for a container: the reason for release.
  EXPECT_GT(allocations_during([copy = flat]() mutable { Json gone = std::move(copy); }), 0u);
  for (const auto& original : values) {
    Json value = original;
    EXPECT_EQ(allocations_during([&] {
                release(value);
                Json gone = std::move(value);
              }),
              0u)
        << original.dump().substr(0, 80);
  }
}

TEST(Release, CasesAndGuards) {
  const Json big = Json::array({Json::array({1, 2}), Json::object({{"k", 3}})});
  models::TestCase test_case{.name = "c", .args = {big, 5}, .expect = big};
  std::vector<models::TestCase> cases{test_case, test_case};
  release(cases);
  EXPECT_EQ(cases[0].name, "c");
  EXPECT_EQ(cases[1].args, (std::vector<Json>{Json::array(), 5}));
  EXPECT_EQ(cases[1].expect, Json::array());

  // A guard releases on an exception and leaves a kept value whole.
  Json dropped = big, kept = big;
  try {
    const ReleaseGuard release_dropped(dropped);
    ReleaseGuard release_kept(kept);
    release_kept.keep();
    throw std::runtime_error("out of memory, say");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(dropped, Json::array());
  EXPECT_EQ(kept, big);
}

// Memory running out at every point of a copy: the copy fails with bad_alloc
// and what it had made is released without allocating (the library's own copy
// would destroy it through the allocating destructor and end the process).
TEST(Release, CopyThatRunsOutOfMemoryFailsCleanly) {
  Json inner = Json::array();
  for (int i = 0; i < 50; ++i) inner.push_back(Json::array({i, "text", Json::object({{"k", i}})}));
  const Json value = Json::object({{"a", inner}, {"b", Json::array({inner, inner})}});
  const std::vector<Json> values{value, inner, 1};
  std::size_t needed = allocations_during([&] { std::vector<Json> copies = copy_values(values); release(copies); });
  for (std::size_t budget = 0; budget < needed; ++budget) {
    allocation_budget = budget;
    EXPECT_THROW(copy_values(values), std::bad_alloc) << budget;
    allocation_budget.reset();
  }
  EXPECT_EQ(copy_values(values), values);
  EXPECT_EQ(copy_value(value), value);
}
