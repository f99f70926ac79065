// The grading run shared by run and grade: discovery, loading of the
// specifications and the run of every student, plus the policy step of grade.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "py_ref.hpp"
#include "quorvel_core/models/result.hpp"

namespace quorvel_py {

struct GradingRequest {
  std::vector<std::string> submissions;  // submission directories, in the caller's order
  std::string tests;                     // the tests directory
  std::uint64_t timeout = 10;            // whole seconds
  std::string python = "python3";        // interpreter name
};

using ReportsMap = std::map<std::string, quorvel_core::models::StudentReport>;

// The reports of every student whose run finished; nothing with the Python
// error set when discovery, loading or the runtime fails, or when a signal
// handler raised during the run (its exception, KeyboardInterrupt for Ctrl-C).
std::optional<ReportsMap> run_grading(const GradingRequest& request);

// Sets every report's final_grade by the template policy named `policy`.
void apply_template_policy(std::vector<quorvel_core::models::StudentReport>& reports,
                           const std::string& policy);

}  // namespace quorvel_py
