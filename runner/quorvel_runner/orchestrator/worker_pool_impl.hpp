// Template body of run_jobs; included by worker_pool.hpp only.
#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "quorvel_core/engine_thread.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/stderr_line.hpp"
#include "quorvel_runner/process/cancellation.hpp"

namespace quorvel_runner::orchestrator {

template <typename T>
std::expected<std::vector<std::optional<T>>, PoolError> run_jobs(std::vector<Job<T>> jobs, std::size_t workers,
                                                                 const StopCheck& should_stop) {
  // The cancellation is made before any thread starts, so a failed event descriptor ends the call
  // with CannotStart and no work done.
  auto cancellation = process::Cancellation::create();
  if (!cancellation)
    return std::unexpected(PoolError{PoolError::Kind::CannotStart, quorvel_core::os_error_text(cancellation.error())});
  process::Cancellation& stop = **cancellation;

  std::vector<std::optional<T>> slots(jobs.size());
  std::atomic<std::size_t> next{0};
  detail::FinishLine finish_line;
  // Each worker makes the shared cancellation its thread's current one and routes its stderr lines
  // to the finish line, where the calling thread writes them.
  auto work = [&] {
    const quorvel_core::EngineThread engine_thread;
    const process::CancellationScope scope(stop);
    const quorvel_core::StderrLineRoute route([&](std::string line) { finish_line.post(std::move(line)); });
    // A shared counter hands out jobs in order: first come, first served.
    while (!stop.cancelled()) {
      // fetch_add hands out each index once; a worker that draws one past the end leaves. With 3
      // jobs and 2 workers, indices 0 to 2 go to whichever asks first.
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) break;
      try {
        slots[i].emplace(jobs[i]());
      } catch (...) {
        // An abnormal end loses only this job's outcome: its slot stays empty.
      }
    }
    // Crossed even after a cancellation, so the wait below counts every started thread.
    finish_line.cross();
  };

  std::vector<std::jthread> threads;
  // Workers 0 still runs one thread; 8 workers for 3 jobs start 3; no jobs start none.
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
  if (threads.empty() && !jobs.empty())
    return std::unexpected(PoolError{PoolError::Kind::CannotStart, std::move(start_error)});
  const bool stopped = !finish_line.wait(threads.size(), should_stop);
  // Cancelled before joining: otherwise the join would wait for every running job and its children
  // to end.
  if (stopped) stop.cancel();
  threads.clear();  // joins every worker
  if (stopped) return std::unexpected(PoolError{PoolError::Kind::Stopped, {}});
  return slots;
}

}  // namespace quorvel_runner::orchestrator
