// Counting allocations, and making them fail after a budget, in a test
// program that links failing_allocations.cpp: every single-object new and
// delete of the program is replaced. Counts and budgets are per thread.
#pragma once

#include <cstddef>
#include <optional>

namespace test_support {

extern thread_local std::size_t allocations;
// How many more allocations of this thread succeed; none: every one does.
extern thread_local std::optional<std::size_t> allocation_budget;

template <typename Body>
std::size_t allocations_during(Body body) {
  const std::size_t before = allocations;
  body();
  return allocations - before;
}

}  // namespace test_support
