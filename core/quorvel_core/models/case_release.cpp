/*
 * Releases a test case's arguments and, when present, its expected value, so destroying cases
 * allocates nothing.
 */
#include "quorvel_core/models/case_release.hpp"

namespace quorvel_core::models {

void release(TestCase& test_case) noexcept {
  quorvel_core::release(test_case.args);
  if (test_case.expect) quorvel_core::release(*test_case.expect);
}

void release(std::vector<TestCase>& cases) noexcept {
  for (auto& test_case : cases) release(test_case);
}

}  // namespace quorvel_core::models
