// The replaced new and delete, over malloc and free, which the compiler
// cannot see.
#include "failing_allocations.hpp"

#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace test_support {

// Counts every attempt on this thread, including those the budget refuses.
thread_local std::size_t allocations = 0;
thread_local std::optional<std::size_t> allocation_budget;

}  // namespace test_support

namespace {

// Shared by both replaced forms of new. A budget of 0 refuses; any other budget is lowered by one.
// A zero-size request asks malloc for 1 byte, so a null from malloc(0) is not taken as refusal.
void* counted_malloc(std::size_t size) noexcept {
  using namespace test_support;
  ++allocations;
  if (allocation_budget) {
    if (*allocation_budget == 0) return nullptr;
    --*allocation_budget;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* memory = counted_malloc(size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
// Each delete frees with free, matching the malloc behind each new.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
