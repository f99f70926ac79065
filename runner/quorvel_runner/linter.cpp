/*
 * Runs a configured style checker on one file and scores what it prints. The command text is split
 * on white space, {file} in each piece becomes the file's path, and the pieces run directly as
 * program and arguments. count_warnings counts standard output, lint_score maps the count to
 * 0..100, and failures that would otherwise pass unseen add a warning line.
 */
#include "quorvel_runner/linter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/stderr_line.hpp"
#include "quorvel_core/text/cut.hpp"
#include "quorvel_runner/process/run.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::linter {

namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view replacement) {
  // Each search resumes past the inserted text, so a path that itself contains {file} is not
  // substituted again and the loop ends.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + replacement.size()))
    text.replace(at, placeholder.size(), replacement);
}

// A JSON array counts its elements; anything else its non-blank lines.
std::uint64_t count_warnings(const std::string& stdout_text) {
  // Output that parses as a JSON array counts its elements, e.g. [{...},{...}] gives 2; any other
  // output, a JSON object included, falls through to line counting.
  const auto parsed = quorvel_core::read_json(stdout_text);
  if (parsed && parsed->is_array()) return parsed->size();
  std::uint64_t lines = 0;
  std::size_t start = 0;
  while (start < stdout_text.size()) {
    std::size_t end = stdout_text.find('\n', start);
    if (end == std::string::npos) end = stdout_text.size();
    if (!quorvel_core::text::trim_white_space(std::string_view(stdout_text).substr(start, end - start)).empty()) ++lines;
    // Past the last line feed, start moves beyond the text's end and the loop stops.
    start = end + 1;
  }
  return lines;
}

// The first line of a standard error, cut to a length that fits a warning.
std::string first_line(std::string_view stderr_bytes) {
  constexpr std::size_t max_shown_bytes = 500;
  std::string_view line = stderr_bytes.substr(0, stderr_bytes.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return quorvel_core::line_text(quorvel_core::text::cut_text(line, max_shown_bytes));
}

std::string failure_warning(const quorvel_core::models::LintConfig& config, std::string_view failure) {
  return fmt::format("[WARN] Lint command '{}' {}", quorvel_core::line_text(config.command), failure);
}

}  // namespace

double lint_score(std::uint64_t warnings, std::uint64_t max_warnings) {
  // A limit of 0 allows no warnings: any one drops the score to 0, and there is no division by
  // zero.
  if (max_warnings == 0) return warnings == 0 ? 100.0 : 0.0;
  // For example 3 warnings of 10 give 70; 15 of 10 give -50, which the clamp raises to 0.
  const double score = (1.0 - static_cast<double>(warnings) / static_cast<double>(max_warnings)) * 100.0;
  return std::clamp(score, 0.0, 100.0);
}

LintOutcome run_lint(const quorvel_core::models::LintConfig& config, const std::filesystem::path& file) {
  const std::string file_text = quorvel_core::text::path_text(file);
  const auto pieces = quorvel_core::text::split_white_space(config.command);
  if (pieces.empty()) {
    return {"empty lint command", 0, 100.0, failure_warning(config, "cannot start: it is empty")};
  }

  // No shell: the path stays inside the one argument that named it.
  std::vector<std::string> arguments;
  for (std::string_view piece : pieces) {
    arguments.emplace_back(piece);
    // Substituted per piece after splitting, so spaces in the path stay inside that one argument.
    replace_all(arguments.back(), "{file}", file_text);
  }
  process::Command command{.program = std::move(arguments.front()),
                           .args = std::vector<std::string>(std::make_move_iterator(arguments.begin() + 1),
                                                            std::make_move_iterator(arguments.end())),
                           .input = process::Input::null(),
                           // A stop ends it with every process it started.
                           .own_process_group = true,
                           // What a helper it leaves writes goes on into files.
                           .output_to_files = true,
                           .output_limit = process::teacher_output_limit};
  const auto outcome = process::run(command, std::nullopt);
  if (const auto* exceeded = std::get_if<process::OutputLimitExceeded>(&outcome)) {
    // The warnings seen until the limit are real ones: they still count.
    const std::uint64_t warnings = count_warnings(quorvel_core::text::decode_lossy(exceeded->stdout_bytes));
    // Scored like a finished run, so a checker cut by the output limit still loses points for what
    // it printed.
    return {fmt::format("Lint output cut: {}", process::output_limit_text(*exceeded)), warnings,
            lint_score(warnings, config.max_warnings)};
  }
  const auto* exited = std::get_if<process::Exited>(&outcome);
  if (!exited) {
    const std::error_code error = *process::failure_error(outcome);
    const std::string error_text = quorvel_core::os_error_text(error);
    // A stopped run cancels its commands; that is no fault of the command.
    const char* what = std::holds_alternative<process::StartFailed>(outcome) ? "cannot start" : "failed while running";
    // Cancellation still returns no warnings and score 100, only without a failure warning.
    auto warning = error == std::errc::operation_canceled
                       ? std::nullopt
                       : std::optional(failure_warning(config, fmt::format("{}: {}", what, error_text)));
    return {fmt::format("Failed to run lint: {}", error_text), 0, 100.0, std::move(warning)};
  }
  const std::string stdout_text = quorvel_core::text::decode_lossy(exited->stdout_bytes);
  const std::uint64_t warnings = count_warnings(stdout_text);
  // Standard error is appended after standard output for display, but only standard output is
  // counted.
  LintOutcome linted{stdout_text + quorvel_core::text::decode_lossy(exited->stderr_bytes), warnings,
                     lint_score(warnings, config.max_warnings)};
  // A failing status with warnings on standard output scores normally; only silence flags the
  // command, and an unknown status never does.
  if (exited->status.known && !exited->status.success() && exited->stdout_bytes.empty()) {
    const std::string line = first_line(exited->stderr_bytes);
    const std::string failure = fmt::format("ended with {} and printed nothing", exited->status.text());
    // Without a first standard error line, the warning ends at the status text.
    linted.failure_warning = failure_warning(config, line.empty() ? failure : failure + ": " + line);
  }
  return linted;
}

}  // namespace quorvel_runner::linter
