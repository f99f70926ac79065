#include "quorvel_runner/expander.hpp"

#include <fmt/format.h>

#include "quorvel_core/models/case_release.hpp"
#include "quorvel_runner/generator.hpp"

namespace quorvel_runner::expander {

using quorvel_core::Json;
using quorvel_core::ReleaseGuard;
using quorvel_core::models::TestCase;

namespace {

// Appends the generated cases of one parametrised case. Arguments are drawn
// case by case, name by name in byte order (the map's own order).
void append_generated(const TestCase& parent, std::vector<TestCase>& out) {
  const auto& parametrize = *parent.parametrize;
  generator::Generator generator(parametrize.seed.value_or(0));
  for (std::uint64_t i = 0; i < parametrize.count; ++i) {
    TestCase generated{.name = fmt::format("{} [{}]", parent.name, i),
                       .check = parent.check,
                       .timeout = parent.timeout};
    // Arguments drawn before memory ran out; a finished case is moved out.
    const ReleaseGuard release_unfinished(generated);
    generated.args.reserve(parametrize.args.size());
    for (const auto& [name, expression] : parametrize.args) {
      auto value = generator::generate_value(expression, generator);
      generated.args.push_back(value ? std::move(*value) : Json(nullptr));
    }
    out.push_back(std::move(generated));
  }
}

}  // namespace

std::vector<TestCase> expand_cases(const std::vector<TestCase>& cases) {
  std::vector<TestCase> expanded;
  // Cases generated before memory ran out are released here.
  ReleaseGuard release_unfinished(expanded);
  for (const auto& test_case : cases) {
    if (test_case.parametrize) {
      append_generated(test_case, expanded);
    } else {
      expanded.push_back(test_case);
    }
  }
  release_unfinished.keep();
  return expanded;
}

}  // namespace quorvel_runner::expander
