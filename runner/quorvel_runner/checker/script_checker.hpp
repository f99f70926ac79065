// A check written as a Lua expression over `result`, `expected` and `context`;
// the case passes when it yields true.
#pragma once

#include <string>
#include <utility>

#include "quorvel_core/script/lua_engine.hpp"
#include "quorvel_runner/checker/checker.hpp"

namespace quorvel_runner::checker {

using quorvel_core::script::json_to_dynamic;

class ScriptChecker final : public Checker {
 public:
  explicit ScriptChecker(std::string expr) : expr_(std::move(expr)) {}
  CheckOutput check(const CheckInput& input) const override;

  const std::string& expr() const { return expr_; }

 private:
  std::string expr_;
};

}  // namespace quorvel_runner::checker
