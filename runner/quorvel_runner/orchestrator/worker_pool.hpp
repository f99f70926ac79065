// A fixed set of worker threads that take jobs first come, first served.
//
// Each job's outcome lands in its own slot; a job that throws leaves its slot
// empty and disturbs no other job. The threads live only for one call, and
// the calling thread can stop them early: the workers share one cancellation
// (process/cancellation.hpp), so every child process of the run ends with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quorvel_core/stop_check.hpp"

namespace quorvel_runner::orchestrator {

// Processors this process may run on, or `fallback` when that cannot be told.
std::size_t available_parallelism(std::size_t fallback = 4);

template <typename T>
using Job = std::function<T()>;

// Asked on the calling thread while it waits for the workers; true stops the
// run.
using quorvel_core::StopCheck;

// How often the waiting thread asks its StopCheck.
inline constexpr std::chrono::milliseconds kStopCheckInterval{50};

// Why a pool gave no outcomes.
struct PoolError {
  enum class Kind { CannotStart, Stopped };
  Kind kind;
  std::string message;  // for CannotStart: the system's text, or why the run could not start
};

// Runs every job on at most `workers` threads and returns one slot per job, in
// job order. What the jobs write with write_stderr_line is written by the
// calling thread, once `should_stop` has said the run goes on. Fails with
// CannotStart when not a single worker thread could be started. When `should_stop` says so, no further job starts, every child
// process the running jobs have started is killed and reaped (their runs end
// with ECANCELED, and so does every later start), the workers are joined and
// the call fails with Stopped.
template <typename T>
std::expected<std::vector<std::optional<T>>, PoolError> run_jobs(std::vector<Job<T>> jobs, std::size_t workers,
                                                                 const StopCheck& should_stop = {});

namespace detail {

// Where workers report that they have finished and hand over their warning
// lines; the calling thread waits here and writes the lines.
class FinishLine {
 public:
  void cross();
  void post(std::string line);
  // Until `workers` have crossed (true), or until `should_stop` says stop
  // (false), asking it every kStopCheckInterval and before writing any line
  // posted meanwhile: the lines of a stopped run are dropped.
  bool wait(std::size_t workers, const StopCheck& should_stop);

 private:
  std::mutex mutex_;
  std::condition_variable crossed_;
  std::size_t count_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace detail

}  // namespace quorvel_runner::orchestrator

#include "quorvel_runner/orchestrator/worker_pool_impl.hpp"
