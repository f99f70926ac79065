// Lint scoring: one run of a style checker on a file, its warnings counted
// and turned into a score from 0 to 100.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "quorvel_core/models/spec.hpp"

namespace quorvel_runner::linter {

struct LintOutcome {
  std::string output;  // standard output then standard error, or the failure text
  std::uint64_t warnings = 0;
  double score = 100.0;
};

// Never fails: a command that cannot run scores 100.
LintOutcome run_lint(const quorvel_core::models::LintConfig& config, const std::filesystem::path& file);

// 100 × (1 − warnings / max_warnings), kept within 0..100.
double lint_score(std::uint64_t warnings, std::uint64_t max_warnings);

}  // namespace quorvel_runner::linter
