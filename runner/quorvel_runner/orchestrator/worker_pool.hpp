// A fixed set of worker threads that take jobs first come, first served.
//
// Each job's outcome lands in its own slot; a job that throws leaves its slot
// empty and disturbs no other job. The threads live only for one call.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel_runner::orchestrator {

// Processors this process may run on, or `fallback` when that cannot be told.
std::size_t available_parallelism(std::size_t fallback = 4);

template <typename T>
using Job = std::function<T()>;

// Runs every job on at most `workers` threads and returns one slot per job, in
// job order. Fails only when not a single worker thread could be started; the
// error is the system's text.
template <typename T>
std::expected<std::vector<std::optional<T>>, std::string> run_jobs(std::vector<Job<T>> jobs,
                                                                   std::size_t workers);

}  // namespace quorvel_runner::orchestrator

#include "quorvel_runner/orchestrator/worker_pool_impl.hpp"
