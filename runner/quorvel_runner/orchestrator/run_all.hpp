// Every student against every specification, several students at a time, one
// worker thread per available processor (fewer when the descriptor limit
// cannot hold that many, orchestrator/descriptor_budget.hpp) taking students
// first come, first served. Each student works on copies of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvel_core/models/result.hpp"
#include "quorvel_core/models/spec.hpp"
#include "quorvel_core/models/submission.hpp"
#include "quorvel_runner/orchestrator/worker_pool.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_runner::orchestrator {

using Reports = std::map<std::string, quorvel_core::models::StudentReport>;

// One report per student whose work ended normally; a student whose work
// ended abnormally is left out. Fails, with a text that says why, before any
// child starts when the free descriptors cannot hold one worker; with the
// system's error text when no worker thread can start; or when
// `should_stop`, asked on the calling thread while it waits, says stop: then
// no further student or child process starts, the running ones are killed
// and no report comes back.
std::expected<Reports, PoolError> run_all(const quorvel_core::models::Submissions& submissions,
                                          const std::vector<quorvel_core::models::TestSpec>& specs,
                                          const python::PythonExecutor& executor, std::uint64_t timeout_secs,
                                          std::optional<std::size_t> max_concurrency,
                                          const StopCheck& should_stop = {});

}  // namespace quorvel_runner::orchestrator
