// Keeps SIGPIPE from a write to a closed pipe off the grading process
// without touching the process-wide signal disposition: the signal is
// blocked in the writing thread and a SIGPIPE raised meanwhile is consumed.
#pragma once

#include <signal.h>

namespace quorvel_runner::process {

class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t previous_mask_;
  bool was_pending_ = false;
};

}  // namespace quorvel_runner::process
