// Oracles: where a generated case's expectation comes from. A reference
// solution run on the case's arguments, a Lua expression over them, or a
// built-in checker that takes the place of the case's check method.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvel_core/models/spec.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_runner::oracle {

// The first parametrised case of `cases` (file order) whose name is a byte
// prefix of `name`, if any.
const quorvel_core::models::TestCase* find_parent(const std::vector<quorvel_core::models::TestCase>& cases,
                                                  const std::string& name);

// The parent's argument names in byte order: the order in which the
// generated arguments were drawn.
std::vector<std::string> argument_names(const quorvel_core::models::Parametrize& parametrize);

// A reference solution that gave a case no expected value, and why.
struct ReferenceFailure {
  std::string reference;  // the path as the oracle gives it
  std::string reason;     // "was not found", "timed out after 10s", "raised ValueError: …", …
};

// "No expected value: reference solution '<reference>' <reason>".
std::string failure_text(const ReferenceFailure& failure);

// Applies the first of `reference`, `script`, `check` that the oracle holds to
// the case in place. A reference that gives no value (not found, not
// started, timed out, raised, or printed no JSON) leaves the case as it was
// and says why; an expression that fails leaves it as it was unsaid.
std::expected<void, ReferenceFailure> resolve_oracle(const python::PythonExecutor& executor,
                                                     const quorvel_core::models::TestSpec& spec,
                                                     quorvel_core::models::TestCase& test_case,
                                                     const quorvel_core::models::Oracle& oracle,
                                                     const std::vector<std::string>& names);

}  // namespace quorvel_runner::oracle
