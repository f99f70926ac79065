/*
 * Blocks SIGPIPE in the calling thread for the guard's lifetime and notes whether one was already
 * pending. On destruction it consumes any SIGPIPE raised meanwhile, then restores the earlier
 * mask.
 */
#include "quorvel_runner/process/sigpipe_guard.hpp"

#include <pthread.h>

#include <ctime>

namespace quorvel_runner::process {

namespace {

sigset_t only_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool sigpipe_pending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  const sigset_t set = only_sigpipe();
  pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
  was_pending_ = sigpipe_pending();
}

SigpipeGuard::~SigpipeGuard() {
  // A SIGPIPE that was pending before belongs to someone else.
  if (!was_pending_ && sigpipe_pending()) {
    const sigset_t set = only_sigpipe();
    const timespec no_wait{0, 0};
    // A zero timeout takes the pending signal without waiting, so restoring the mask below cannot
    // deliver it.
    sigtimedwait(&set, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace quorvel_runner::process
