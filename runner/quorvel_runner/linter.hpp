// Lint scoring: one run of a style checker on a file, its warnings counted
// and turned into a score from 0 to 100.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quorvel_core/models/spec.hpp"

namespace quorvel_runner::linter {

struct LintOutcome {
  std::string output;  // standard output then standard error, or the failure text
  std::uint64_t warnings = 0;
  double score = 100.0;
  // A line for standard error when the command failed: it could not start, or
  // it ended with a status other than 0 and printed nothing on standard output.
  // A broken command would otherwise read as a perfect score.
  std::optional<std::string> failure_warning;
};

// Never fails: a command that cannot run scores 100.
LintOutcome run_lint(const quorvel_core::models::LintConfig& config, const std::filesystem::path& file);

// 100 × (1 − warnings / max_warnings), kept within 0..100.
double lint_score(std::uint64_t warnings, std::uint64_t max_warnings);

}  // namespace quorvel_runner::linter
