// How a reaped child ended, and the usual text of it. A child that another
// part of the grading process reaped first (a host's SIGCHLD handler, say,
// or the kernel when SIGCHLD is ignored) ended in a way that the kernel
// keeps for its process descriptor from Linux 6.15 on; before that, nobody
// can tell any more.
#pragma once

#include <sys/wait.h>

#include <optional>
#include <string>

namespace quorvel_runner::process {

// waitid's P_PIDFD (waiting through a process descriptor), which glibc 2.36
// leaves out of idtype_t.
inline constexpr auto kWaitByPidfd = static_cast<idtype_t>(3);

struct ExitStatus {
  int wait_status = 0;  // as waitpid reports it
  bool known = true;    // false: reaped by someone else, wait_status means nothing

  static ExitStatus reaped_elsewhere() { return {.wait_status = 0, .known = false}; }

  bool success() const;               // exited with 0; a lost status is no success
  // Ended without success as far as anyone can tell. A lost status is no
  // failure: the output decides, as Python's subprocess counts such a status 0.
  bool known_failure() const { return known && !success(); }
  std::optional<int> code() const;    // when it exited
  std::optional<int> signal() const;  // when a signal ended it
  // "exit status: 1", "signal: 9 (SIGKILL)", or for a lost status
  // "exit status unknown (reaped outside the engine)".
  std::string text() const;
};

// How a child that someone else reaped ended, as the kernel keeps it for the
// child's process descriptor (Linux 6.15 on); none when it keeps nothing.
// Waits, briefly, for a reap under way elsewhere to complete.
std::optional<ExitStatus> recorded_exit_status(int pidfd);

}  // namespace quorvel_runner::process
