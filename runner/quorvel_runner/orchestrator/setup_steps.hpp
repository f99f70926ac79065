// The setup steps of one specification: function steps called through the
// student's file, setup scripts run as teacher code outside the sandbox. Each
// step's value goes into the setup context under its id.
#pragma once

#include <vector>

#include "quorvel_core/models/spec.hpp"
#include "quorvel_core/models/submission.hpp"
#include "quorvel_runner/python.hpp"
#include "quorvel_runner/resolve.hpp"

namespace quorvel_runner::orchestrator {

struct SetupOutcome {
  resolve::SetupContext context;
  bool failed = false;
};

// Seeds the context with the specification's vars, then runs the steps in
// order until one fails; the failing step's id maps to null and later steps
// are not run.
SetupOutcome run_setup_steps(const python::PythonExecutor& executor,
                             const std::vector<quorvel_core::models::StudentFile>& files,
                             const quorvel_core::models::TestSpec& spec, std::uint64_t timeout_secs);

}  // namespace quorvel_runner::orchestrator
