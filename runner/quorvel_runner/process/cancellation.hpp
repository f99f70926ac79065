// Stopping every child of one run at once. Once a run is cancelled no child
// of it starts, and every running child is killed and reaped. The threads
// doing a run's work carry it as their current cancellation, so the code
// between the worker pool and `run` never passes it along. It also kills what
// children of the run left running in their process groups when they ended.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "quorvel_core/stop_check.hpp"
#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

class Cancellation {
 public:
  // Fails with the system error when no event descriptor can be made.
  static std::expected<std::unique_ptr<Cancellation>, std::error_code> create();

  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // From any thread; later calls change nothing. Kills the members of the
  // groups left to it.
  void cancel();
  // The process group that an ended and reaped child of the run led: when it
  // still has members (what the child left running), they are killed on
  // cancellation, at once when that has come already. Only the group's number
  // is kept, and groups handed over earlier that have emptied since are
  // forgotten here: what is kept never outgrows the groups that have members.
  // From any thread of the run.
  void end_group_when_cancelled(pid_t group) const;
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Readable from the moment of cancellation on, so a poll loop wakes at once.
  int fd() const { return event_.get(); }

 private:
  explicit Cancellation(UniqueFd event) : event_(std::move(event)) {}

  UniqueFd event_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex groups_mutex_;
  mutable std::vector<pid_t> left_groups_;
};

// What a cancelled run reports as its start or wait failure.
std::error_code cancelled_error();

// The cancellation the calling thread's children obey; none outside a run.
const Cancellation* current_cancellation();

// For work that runs no child but asks now and then whether to stop (a Lua
// evaluation): true once the calling thread's run is cancelled; empty
// outside a run.
quorvel_core::StopCheck current_stop_check();

// Makes a cancellation the calling thread's current one for the scope's life.
class CancellationScope {
 public:
  explicit CancellationScope(const Cancellation& cancellation);
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

 private:
  const Cancellation* previous_;
};

}  // namespace quorvel_runner::process
