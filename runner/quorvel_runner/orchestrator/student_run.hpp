// One student against every specification: setup steps, expansion, oracles,
// per-case or chain mode, then one lint score, into the student's report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel_core/models/result.hpp"
#include "quorvel_core/models/spec.hpp"
#include "quorvel_core/models/submission.hpp"
#include "quorvel_runner/orchestrator/once_warnings.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_runner::orchestrator {

// Never fails: every problem of the student's code ends up in the report; a
// fault of the teacher's lint command or reference solution is said once in
// `run_warnings`.
quorvel_core::models::StudentReport run_student(const python::PythonExecutor& executor,
                                                const std::string& student_id,
                                                const std::vector<quorvel_core::models::StudentFile>& files,
                                                const std::vector<quorvel_core::models::TestSpec>& specs,
                                                std::uint64_t timeout_secs, OnceWarnings& run_warnings);

}  // namespace quorvel_runner::orchestrator
