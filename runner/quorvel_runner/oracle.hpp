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

// An oracle that gave a case no expected value, and why.
struct OracleFailure {
  std::string source;  // "reference solution '<path>'" or "oracle expression '<text>'"
  std::string reason;  // "was not found", "timed out after 10s", "raised ValueError: …", "failed: <Lua error>", …
};

// "No expected value: <source> <reason>".
std::string failure_text(const OracleFailure& failure);

// Applies the first of `reference`, `script`, `check` that the oracle holds to
// the case in place. A reference or an expression that gives no value (not
// found, not started, timed out, raised, printed no JSON; an expression that
// does not compile or fails) leaves the case as it was and says why.
std::expected<void, OracleFailure> resolve_oracle(const python::PythonExecutor& executor,
                                                  const quorvel_core::models::TestSpec& spec,
                                                  quorvel_core::models::TestCase& test_case,
                                                  const quorvel_core::models::Oracle& oracle,
                                                  const std::vector<std::string>& names);

}  // namespace quorvel_runner::oracle
