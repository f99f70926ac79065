// A check written as a Lua expression over `result`, `expected` and `context`;
// the case passes when it yields true.
#pragma once

#include <string>
#include <utility>

#include "quorvel_runner/checker/checker.hpp"

namespace quorvel_runner::checker {

class ScriptChecker final : public Checker {
 public:
  explicit ScriptChecker(std::string expr) : expr_(std::move(expr)) {}
  CheckOutput check(const CheckInput& input) const override;

 private:
  std::string expr_;
};

}  // namespace quorvel_runner::checker
