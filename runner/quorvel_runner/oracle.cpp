#include "quorvel_runner/oracle.hpp"

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/script/lua_engine.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/process/cancellation.hpp"

namespace quorvel_runner::oracle {

using quorvel_core::Json;
using namespace quorvel_core::models;

namespace {

// Reference solutions get a fixed limit, whatever the run's or the case's.
constexpr std::uint64_t reference_timeout_secs = 10;

// The reference runs through the same file choice and sandbox as a student's
// file, under a specification stripped down to its meta table.
void apply_reference(const python::PythonExecutor& executor, const TestSpec& spec, TestCase& test_case,
                     const std::string& reference) {
  const std::vector<StudentFile> files{{reference, "python"}};
  const TestSpec standalone{.meta = spec.meta};
  const CaseResult result = python::execute_case(executor, files, standalone, test_case, reference_timeout_secs);
  if (!result.actual) return;
  auto value = quorvel_core::read_json(*result.actual);
  if (value) {
    test_case.expect = std::move(*value);
  } else {
    test_case.expect.reset();
  }
}

void apply_script(TestCase& test_case, const std::string& script, const std::vector<std::string>& names) {
  std::vector<quorvel_core::script::Variable> scope;
  const std::size_t bound = std::min(names.size(), test_case.args.size());
  scope.reserve(bound);
  for (std::size_t i = 0; i < bound; ++i) scope.push_back({names[i], test_case.args[i]});
  // A cancelled run stops the expression; its case never runs then.
  if (auto value = quorvel_core::script::evaluate(script, scope, process::current_stop_check()))
    test_case.expect = std::move(value->json);
}

}  // namespace

const TestCase* find_parent(const std::vector<TestCase>& cases, const std::string& name) {
  for (const auto& candidate : cases) {
    if (candidate.parametrize && name.starts_with(candidate.name)) return &candidate;
  }
  return nullptr;
}

std::vector<std::string> argument_names(const Parametrize& parametrize) {
  std::vector<std::string> names;
  names.reserve(parametrize.args.size());
  for (const auto& [name, expression] : parametrize.args) names.push_back(name);  // map order is byte order
  return names;
}

void resolve_oracle(const python::PythonExecutor& executor, const TestSpec& spec, TestCase& test_case,
                    const Oracle& oracle, const std::vector<std::string>& names) {
  if (oracle.reference) {
    apply_reference(executor, spec, test_case, *oracle.reference);
  } else if (oracle.script) {
    apply_script(test_case, *oracle.script, names);
  } else if (oracle.check) {
    test_case.check = CheckMethod{CheckMethod::Simple{*oracle.check}};
  }
}

}  // namespace quorvel_runner::oracle
