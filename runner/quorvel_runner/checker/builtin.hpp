// The six built-in checkers and their lookup by name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel_runner/checker/checker.hpp"

namespace quorvel_runner::checker::builtin {

// Compares texts line by line, ignoring trailing white space on each line and
// empty lines at both ends; a non-string value counts as the empty text.
class TextChecker final : public Checker {
 public:
  CheckOutput check(const CheckInput& input) const override;
  static std::string normalize(std::string_view text);
};

// Equal JSON values, with 1 and 1.0 different.
class ExactChecker final : public Checker {
 public:
  CheckOutput check(const CheckInput& input) const override;
};

// Two arrays holding the same elements (by JSON text), in any order.
class SetEqChecker final : public Checker {
 public:
  CheckOutput check(const CheckInput& input) const override;
};

// Two numbers no further apart than the tolerance.
class ApproxChecker final : public Checker {
 public:
  explicit ApproxChecker(double tolerance) : tolerance_(tolerance) {}
  CheckOutput check(const CheckInput& input) const override;

 private:
  double tolerance_;
};

// A result array in non-decreasing order; the expected value is ignored.
class SortedChecker final : public Checker {
 public:
  CheckOutput check(const CheckInput& input) const override;
};

// The expected text form occurs inside the result's text form.
class ContainsChecker final : public Checker {
 public:
  CheckOutput check(const CheckInput& input) const override;
};

inline constexpr double default_tolerance = 1e-6;

// The checker of that exact name ("text", "exact", "approx", "sorted", "set_eq",
// "contains"), or null for any other name. Only "approx" uses the tolerance.
std::unique_ptr<Checker> resolve_builtin(std::string_view name, std::optional<double> tolerance);

}  // namespace quorvel_runner::checker::builtin

namespace quorvel_runner::checker {
using builtin::resolve_builtin;
}  // namespace quorvel_runner::checker
