// Expansion of a specification's cases into the cases that actually run:
// ordinary cases are copied, each parametrised case becomes its generated
// cases, named "{parent} [{index}]", with arguments drawn from a generator
// seeded by the case's seed.
#pragma once

#include <vector>

#include "quorvel_core/models/spec.hpp"

namespace quorvel_runner::expander {

// Never fails: an argument expression that fails becomes null.
std::vector<quorvel_core::models::TestCase> expand_cases(const std::vector<quorvel_core::models::TestCase>& cases);

}  // namespace quorvel_runner::expander
