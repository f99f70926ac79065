/*
 * Chooses the Checker for a test case's `check`. A simple name goes to resolve_builtin without a
 * tolerance. A full table tries its built-in name, then its Lua expression, then its Python
 * script, in that order. Each path that finds nothing ends in ExactChecker.
 */
#include "quorvel_runner/checker_selection.hpp"

#include "quorvel_runner/checker/builtin.hpp"
#include "quorvel_runner/checker/python_checker.hpp"
#include "quorvel_runner/checker/script_checker.hpp"

namespace quorvel_runner::python {

namespace models = quorvel_core::models;

namespace {

std::unique_ptr<checker::Checker> from_table(const PythonExecutor& executor, const models::CheckSpec& table) {
  if (table.builtin) {
    // An unknown built-in name falls through to the table's script and python fields before exact.
    if (auto found = checker::resolve_builtin(*table.builtin, table.tolerance)) return found;
  }
  if (table.script) return std::make_unique<checker::ScriptChecker>(*table.script);
  if (table.python)
    return std::make_unique<checker::PythonChecker>(
        checker::PythonChecker::create(*table.python).with_python_cmd(executor.python_path));
  return std::make_unique<checker::builtin::ExactChecker>();
}

}  // namespace

std::unique_ptr<checker::Checker> resolve_checker(const PythonExecutor& executor, const models::TestCase& test_case) {
  if (test_case.check) {
    if (const auto* table = std::get_if<models::CheckMethod::Full>(&test_case.check->form))
      return from_table(executor, *table);
    const auto& name = std::get<models::CheckMethod::Simple>(test_case.check->form).name;
    if (auto found = checker::resolve_builtin(name, std::nullopt)) return found;
  }
  return std::make_unique<checker::builtin::ExactChecker>();
}

}  // namespace quorvel_runner::python
