// Template body of run_jobs; included by worker_pool.hpp only.
#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "quorvel_core/os_error.hpp"

namespace quorvel_runner::orchestrator {

template <typename T>
std::expected<std::vector<std::optional<T>>, std::string> run_jobs(std::vector<Job<T>> jobs,
                                                                   std::size_t workers) {
  std::vector<std::optional<T>> slots(jobs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // A shared counter hands out jobs in order: first come, first served.
    for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
      try {
        slots[i].emplace(jobs[i]());
      } catch (...) {
        // An abnormal end loses only this job's outcome: its slot stays empty.
      }
    }
  };

  std::vector<std::jthread> threads;
  const std::size_t wanted = std::min(std::max<std::size_t>(workers, 1), jobs.size());
  std::string start_error;
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error& error) {
      start_error = quorvel_core::os_error_text(error.code());
      break;
    }
  }
  if (threads.empty() && !jobs.empty()) return std::unexpected(start_error);
  threads.clear();  // joins every worker
  return slots;
}

}  // namespace quorvel_runner::orchestrator
