#include "quorvel_runner/oracle.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/nul_path.hpp"
#include "quorvel_core/script/lua_engine.hpp"
#include "quorvel_core/text/cut.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/file_choice.hpp"
#include "quorvel_runner/process/cancellation.hpp"

namespace quorvel_runner::oracle {

using quorvel_core::Json;
using namespace quorvel_core::models;

namespace {

// Reference solutions get a fixed limit, whatever the run's or the case's.
constexpr std::uint64_t reference_timeout_secs = 10;
// A failure quotes what the reference raised or printed, or the expression and
// its error: enough to tell what went wrong, short enough for a warning line.
constexpr std::size_t max_quoted_bytes = 500;

std::unexpected<OracleFailure> oracle_failure(std::string_view kind, std::string_view what, std::string_view reason) {
  using quorvel_core::text::cut_text;
  return std::unexpected(OracleFailure{fmt::format("{} '{}'", kind, cut_text(what, max_quoted_bytes)),
                                       cut_text(reason, max_quoted_bytes)});
}

// The reference runs through the same file choice and sandbox as a student's
// file, under a specification stripped down to its meta table.
std::expected<void, OracleFailure> apply_reference(const python::PythonExecutor& executor, const TestSpec& spec,
                                                   TestCase& test_case, const std::string& reference) {
  const auto failure = [&](std::string_view reason) { return oracle_failure("reference solution", reference, reason); };
  const std::vector<StudentFile> files{{reference, "python"}};
  const auto file = python::find_student_file_with_hint(files, spec.meta.file, spec.meta.function);
  if (!file) {
    std::error_code error;
    if (quorvel_core::holds_nul(files.front().path) || !std::filesystem::exists(files.front().path, error)) {
      return failure("was not found");
    }
    return failure(fmt::format("does not match '{}'", spec.meta.file));
  }
  const TestSpec standalone{.meta = spec.meta};
  const CaseResult result = python::execute_case_on(executor, *file, standalone, test_case, reference_timeout_secs);
  if (result.status == TestStatus::Timeout) return failure(fmt::format("timed out after {}s", reference_timeout_secs));
  if (result.actual) {
    if (auto value = quorvel_core::read_json(*result.actual)) {
      test_case.expect = std::move(*value);
      return {};
    }
  }
  // Not started, or no result read from it.
  if (result.status == TestStatus::Error) {
    return failure(fmt::format("failed: {}", result.failure ? result.failure->message : ""));
  }
  // A function's result that is no JSON value is the error it raised.
  if (spec.meta.function) return failure(fmt::format("raised {}", result.actual.value_or("")));
  return failure("printed output that is not JSON");
}

std::expected<void, OracleFailure> apply_script(TestCase& test_case, const std::string& script,
                                                const std::vector<std::string>& names) {
  std::vector<quorvel_core::script::Variable> scope;
  const std::size_t bound = std::min(names.size(), test_case.args.size());
  scope.reserve(bound);
  for (std::size_t i = 0; i < bound; ++i) scope.push_back({names[i], test_case.args[i]});
  // A cancelled run stops the expression; its case never runs then.
  auto value = quorvel_core::script::evaluate(script, scope, process::current_stop_check());
  if (!value) return oracle_failure("oracle expression", script, fmt::format("failed: {}", value.error()));
  test_case.expect = std::move(value->json);
  return {};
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

std::string failure_text(const OracleFailure& failure) {
  return fmt::format("No expected value: {} {}", failure.source, failure.reason);
}

std::expected<void, OracleFailure> resolve_oracle(const python::PythonExecutor& executor, const TestSpec& spec,
                                                  TestCase& test_case, const Oracle& oracle,
                                                  const std::vector<std::string>& names) {
  if (oracle.reference) return apply_reference(executor, spec, test_case, *oracle.reference);
  if (oracle.script) return apply_script(test_case, *oracle.script, names);
  if (oracle.check) test_case.check = CheckMethod{CheckMethod::Simple{*oracle.check}};
  return {};
}

}  // namespace quorvel_runner::oracle
