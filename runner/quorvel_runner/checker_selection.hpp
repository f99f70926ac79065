// Which checker judges a function's returned value: the case's `check` read
// as a built-in name, a Lua expression or a teacher's Python script, with
// exact comparison whenever nothing else applies.
#pragma once

#include <memory>

#include "quorvel_core/models/spec.hpp"
#include "quorvel_runner/checker/checker.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_runner::python {

// Never null. An unknown built-in name falls through silently; a broken
// expression or a missing script shows only when the checker runs. A Python
// checker runs with the executor's interpreter.
std::unique_ptr<checker::Checker> resolve_checker(const PythonExecutor& executor,
                                                  const quorvel_core::models::TestCase& test_case);

}  // namespace quorvel_runner::python
