// A test case's values released without allocating (quorvel_core/json_release.hpp):
// a generated case's arguments can be as large as memory allows.
#pragma once

#include <vector>

#include "quorvel_core/json_release.hpp"
#include "quorvel_core/models/spec.hpp"

namespace quorvel_core::models {

// Empties the case's arguments and expected value; the rest stays as it was.
void release(TestCase& test_case) noexcept;
void release(std::vector<TestCase>& cases) noexcept;

}  // namespace quorvel_core::models
