// A teacher's Python script as a checker: it reads the check input as JSON
// on standard input and prints its verdict as JSON. Trusted teacher code:
// no sandbox, the grading process's environment and working directory.
#pragma once

#include <cstdint>
#include <string>

#include "quorvel_runner/checker/checker.hpp"

namespace quorvel_runner::checker {

class PythonChecker : public Checker {
 public:
  std::string script;               // as the check table wrote it
  std::string python_cmd = "python3";  // a path, or a name searched on PATH
  std::uint64_t timeout_secs = 10;

  static PythonChecker create(std::string script);
  PythonChecker with_python_cmd(std::string python_cmd) &&;

  // Blocks until the verdict is known or the time limit has passed.
  CheckOutput check(const CheckInput& input) const override;
};

// {"result":…,"expected":…,"context":…} in compact JSON, members in this order.
std::string check_input_text(const CheckInput& input);

}  // namespace quorvel_runner::checker
