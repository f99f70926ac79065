// The checking interface: one operation from a produced value, an expected
// value and a context to a pass flag and a message. A checker never fails:
// every problem is a refusal with a message.
#pragma once

#include <string>

#include "quorvel_core/json.hpp"

namespace quorvel_runner::checker {

using quorvel_core::Json;

struct CheckInput {
  Json result;
  Json expected;
  Json context;
};

struct CheckOutput {
  bool pass = false;
  std::string message;
};

class Checker {
 public:
  virtual ~Checker() = default;
  virtual CheckOutput check(const CheckInput& input) const = 0;
};

}  // namespace quorvel_runner::checker
