// Output pipes that a teacher command's helpers still write to after the
// command has ended. Closing them would end such a helper at its next write
// (SIGPIPE, or EPIPE in Python), and leaving them unread would stall it once
// the pipe is full, so they are read and discarded on a thread of their own
// until their writers close them or the run ends.
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

class LeftOutput {
 public:
  LeftOutput() = default;
  LeftOutput(const LeftOutput&) = delete;
  LeftOutput& operator=(const LeftOutput&) = delete;
  // Stops the reading and closes every pipe still held.
  ~LeftOutput();

  // Reads `pipe` from now on, discarding what comes. From any thread. When
  // that cannot be arranged (no memory, no thread, or `most_pipes` held
  // already: each costs a descriptor of the grading process), the pipe is
  // closed.
  void adopt(UniqueFd pipe) noexcept;
  static constexpr std::size_t most_pipes = 128;

 private:
  void drain() noexcept;
  void wake() const noexcept;

  std::mutex mutex_;
  std::vector<UniqueFd> pipes_;
  bool stopping_ = false;
  bool ended_ = false;  // the reader gave up: nothing more is adopted
  UniqueFd wakeup_;  // an event descriptor: a new pipe, or the end
  std::thread reader_;
};

}  // namespace quorvel_runner::process
