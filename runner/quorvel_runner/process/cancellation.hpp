// Stopping every child of one run at once. Once a run is cancelled no child
// of it starts, and every running child is killed and reaped. The threads
// doing a run's work carry it as their current cancellation, so the code
// between the worker pool and `run` never passes it along. It also kills the
// process groups that children of the run left running when they ended, and
// reads what those leftovers write to the children's pipes until the run ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "quorvel_core/stop_check.hpp"
#include "quorvel_runner/process/group_kill.hpp"
#include "quorvel_runner/process/left_output.hpp"
#include "quorvel_runner/process/spawn.hpp"
#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

class Cancellation {
 public:
  // Fails with the system error when no event descriptor can be made.
  static std::expected<std::unique_ptr<Cancellation>, std::error_code> create();

  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // From any thread; later calls change nothing. Kills the groups left to it.
  void cancel();
  // The process group that an ended child of the run led (waited for
  // unreaped), when it still holds what the child left running: killed on
  // cancellation, at once when that has come already; the child is reaped.
  // Leaders kept so far whose groups have emptied are reaped too, so the
  // zombies kept are never more than the groups that still have members,
  // and at most `most_kept_leaders`; a leader past that is reaped at once,
  // its group then killed only while no process has taken its number.
  // From any thread of the run.
  void end_group_when_cancelled(Child& child) const;
  static constexpr std::size_t most_kept_leaders = 256;
  // An output pipe of a child of the run that ended while a process it left
  // still writes to it: read and discarded until the run ends.
  void drain_left_output(UniqueFd pipe) const noexcept { left_output_.adopt(std::move(pipe)); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Readable from the moment of cancellation on, so a poll loop wakes at once.
  int fd() const { return event_.get(); }

 private:
  explicit Cancellation(UniqueFd event) : event_(std::move(event)) {}

  UniqueFd event_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex groups_mutex_;
  mutable std::vector<EndedLeader> ended_leaders_;
  mutable LeftOutput left_output_;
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
