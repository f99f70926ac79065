#include "quorvel_runner/chain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/json_release.hpp"
#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/text/cut.hpp"
#include "quorvel_runner/case_outcome.hpp"
#include "quorvel_runner/child_output.hpp"
#include "quorvel_runner/file_choice.hpp"
#include "quorvel_runner/harness_ending.hpp"
#include "quorvel_runner/harness_launch.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::python {

namespace models = quorvel_core::models;
using quorvel_core::Json;
using quorvel_core::json_text;

namespace {

// Each result is bounded as it is made: a chain's results go only into the
// report.
template <typename MakeResult>
std::vector<models::CaseResult> for_every_case(const std::vector<models::TestCase>& cases, MakeResult make) {
  std::vector<models::CaseResult> results;
  results.reserve(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    results.push_back(make(i));
    models::bound_case_texts(results.back());
  }
  return results;
}

// What every case of a chain keeps of one failure of the whole chain: its
// cases share 4 MiB per text, so that a long chain's copies add up to no more
// than a short one's, though each keeps at least 1 KiB.
std::size_t shared_failure_share(std::size_t cases) {
  constexpr std::size_t chain_budget = 4 * 1024 * 1024;
  constexpr std::size_t least = 1024;
  return std::clamp(chain_budget / std::max<std::size_t>(cases, 1), least, models::case_text_share);
}

// One failure of the whole chain, its texts cut once before every case gets
// a copy. The output, when given, is `actual` and, unless other details are
// given, the details too.
std::vector<models::CaseResult> every_case_error(const std::vector<models::TestCase>& cases, std::string_view message,
                                                 std::uint64_t elapsed_ms,
                                                 std::optional<std::string_view> output = std::nullopt,
                                                 std::optional<std::string_view> details = std::nullopt) {
  const std::size_t share = shared_failure_share(cases.size());
  const std::string kept_message = quorvel_core::text::cut_text(message, share);
  const std::optional<std::string> kept_output =
      output ? std::optional(quorvel_core::text::cut_text(*output, share)) : std::nullopt;
  const std::string kept_details = details ? quorvel_core::text::cut_text(*details, share) : kept_output.value_or("");
  return for_every_case(cases, [&](std::size_t i) {
    return error_case_result(cases[i], kept_message, elapsed_ms, kept_details, kept_output);
  });
}

// The function hint for choosing the file: the first case's own function,
// else the specification's.
std::optional<std::string_view> function_hint(const models::TestSpec& spec,
                                              const std::vector<models::TestCase>& cases) {
  for (const auto& test_case : cases) {
    if (test_case.function) return *test_case.function;
  }
  return spec.meta.function;
}

std::string parse_failure(std::string_view error) {
  return fmt::format("Failed to parse chain output: {}", models::quoted_part(error));
}

Json case_object(const models::TestSpec& spec, const models::TestCase& test_case) {
  Json object{{"args", quorvel_core::copy_values(test_case.args)},
              {"function", test_case.function.value_or(spec.meta.function.value_or("__missing__"))},
              {"name", test_case.name}};
  quorvel_core::ReleaseGuard release_unfinished(object);  // holds a copy of the arguments
  if (test_case.check) {
    if (const auto* table = std::get_if<models::CheckMethod::Full>(&test_case.check->form); table && table->function)
      object["check_function"] = *table->function;
  }
  if (test_case.expect) {
    Json& expected = object["expected"];  // its place first: a copy once made is never dropped
    expected = quorvel_core::copy_value(*test_case.expect);
  }
  release_unfinished.keep();
  return object;
}

models::CaseResult judge_element(const PythonExecutor& executor, const Json& element,
                                 const models::TestCase& test_case, std::uint64_t elapsed_ms) {
  if (is_true(element, "checked")) {
    models::CaseResult result{.case_name = test_case.name,
                              .status = models::TestStatus::Passed,
                              .expected = expected_json_text(test_case),
                              .elapsed_ms = elapsed_ms};
    if (const Json* value = member(element, "value")) result.actual = json_text(*value);
    if (!is_true(element, "ok")) {
      result.status = models::TestStatus::Failed;
      result.failure = models::FailureDetail{text_member(element, "message", ""), ""};
    }
    return result;
  }
  // An unchecked call reads exactly as the function harness reports one.
  return judge_call_report(executor, element, test_case, elapsed_ms);
}

}  // namespace

std::string chain_payload(const models::StudentFile& file, const models::TestSpec& spec,
                          const std::vector<models::TestCase>& cases) {
  Json case_objects = Json::array();
  // Hold copies of the cases' arguments; once moved into the payload, null.
  const quorvel_core::ReleaseGuard release_case_objects(case_objects);
  case_objects.get_ref<Json::array_t&>().reserve(cases.size());  // a returned case object is never dropped
  for (const auto& test_case : cases) case_objects.push_back(case_object(spec, test_case));
  Json setup = Json::array();
  for (const auto& step : spec.setup) {
    if (step.function) setup.push_back(Json{{"args", step.args}, {"function", *step.function}, {"id", step.id}});
  }
  Json payload{{"allowed_imports", spec.meta.allowed_imports},
               {"cases", std::move(case_objects)},
               {"copy_refs", spec.meta.copy_refs},
               {"file", quorvel_core::text::path_text(file.path)},
               {"imports", spec.meta.imports},
               {"setup", std::move(setup)},
               {"vars", spec.vars}};
  const quorvel_core::ReleaseGuard release_payload(payload);
  return json_text(payload);
}

std::vector<models::CaseResult> execute_chain(const PythonExecutor& executor,
                                              const std::vector<models::StudentFile>& files,
                                              const models::TestSpec& spec, const std::vector<models::TestCase>& cases,
                                              std::uint64_t timeout) {
  const auto start = std::chrono::steady_clock::now();
  const auto file = find_student_file_with_hint(files, spec.meta.file, function_hint(spec, cases));
  if (!file)
    return every_case_error(cases, fmt::format("No file matching '{}' found in submission", spec.meta.file), 0);

  // The command, which holds the payload, goes as soon as the run ends: a
  // chain's expected values are not held twice while its results are read.
  auto outcome = executor.spawn_with_timeout(
      harness_command(executor, HarnessKind::Case, chain_payload(*file, spec, cases), cases.size()), timeout);
  const auto elapsed_ms = elapsed_ms_since(start);

  if (auto failure = harness_failure_text(outcome)) return every_case_error(cases, *failure, elapsed_ms);
  if (std::holds_alternative<process::TimedOut>(outcome)) {
    const auto message = fmt::format("Chain timed out after {}s", timeout);
    return for_every_case(cases, [&](std::size_t i) { return timeout_case_result(cases[i], message, elapsed_ms); });
  }
  if (const auto* exceeded = std::get_if<process::OutputLimitExceeded>(&outcome))
    return every_case_error(cases, process::output_limit_text(*exceeded), elapsed_ms);
  // What student, teacher and checker code printed is dropped: only the
  // result channel is read.
  auto& exited = std::get<process::Exited>(outcome);
  const auto unfinished_details = unfinished_harness_details(exited, shared_failure_share(cases.size()));
  const std::string output = harness_output_text(std::move(exited.result_bytes));
  return parse_chain_results(executor, output, cases, elapsed_ms, unfinished_details);
}

std::vector<models::CaseResult> parse_chain_results(const PythonExecutor& executor, std::string_view output,
                                                    const std::vector<models::TestCase>& cases,
                                                    std::uint64_t elapsed_ms,
                                                    std::optional<std::string_view> unfinished_details) {
  // The whole text is checked before any of it is built, so that a mistake
  // anywhere still fails every case; then an array is built and judged one
  // element at a time, each bounded in nesting as a single call's report is.
  // A chain cut short has written the elements of the cases before the cut,
  // which are no case's own `actual`.
  if (const auto error = quorvel_core::json_error(output, std::numeric_limits<std::size_t>::max()))
    return every_case_error(cases, parse_failure(*error), elapsed_ms,
                            unfinished_details ? std::string_view() : output, unfinished_details);
  if (quorvel_core::text::trim_white_space(output).starts_with('[')) {
    const auto elements = quorvel_core::array_element_texts(output, cases.size());
    return for_every_case(cases, [&](std::size_t i) {
      if (i >= elements.size()) return error_case_result(cases[i], "No result returned for this case", elapsed_ms);
      auto element = quorvel_core::read_json(elements[i]);
      if (!element) {
        const std::string kept = quorvel_core::text::cut_text(elements[i], models::case_text_share);
        return error_case_result(cases[i], parse_failure(element.error()), elapsed_ms, kept, kept);
      }
      const quorvel_core::ReleaseGuard release_element(*element);
      return judge_element(executor, *element, cases[i], elapsed_ms);
    });
  }

  auto read = quorvel_core::read_json(output);
  if (!read) return every_case_error(cases, parse_failure(read.error()), elapsed_ms, output);
  Json document = std::move(*read);
  const quorvel_core::ReleaseGuard release_document(document);
  if (is_true(document, "setup_failed"))
    return every_case_error(cases,
                            fmt::format("Setup '{}' failed: {}: {}", text_member(document, "id", "unknown"),
                                        text_member(document, "error_type", "Error"),
                                        text_member(document, "error_message", "")),
                            elapsed_ms);
  return every_case_error(cases, "Chain output is not an array", elapsed_ms, output);
}

}  // namespace quorvel_runner::python
