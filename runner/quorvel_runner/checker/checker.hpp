// The checking interface: one operation from a produced value, an expected
// value and a context to a pass flag and a message. A checker never fails:
// every problem is a refusal with a message.
#pragma once

#include <string>

#include "quorvel_core/json.hpp"

namespace quorvel_runner::checker {

using quorvel_core::Json;

// The values themselves, not copies: a returned value can be megabytes long.
// An input lives no longer than the expression that checks it.
struct CheckInput {
  const Json& result;
  const Json& expected;
  const Json& context;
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
