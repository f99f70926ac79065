// Starting a child: clone(CLONE_VM|CLONE_VFORK) + execve, with the pipes,
// limits and process group its command asks for. The returned handle kills
// and reaps a child that nobody reaped. It signals and waits for the child
// through its process descriptor only: a host that reaps children of its own
// accord (a SIGCHLD handler waiting for any child) can take the exit status,
// but never makes us signal or wait for a process that took the child's id.
// The child is killed when the thread that started it ends, so the grading
// process never leaves a child behind, even killed by SIGKILL: start no child
// on a thread that ends before the child should.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <system_error>
#include <vector>

#include "quorvel_runner/process/command.hpp"
#include "quorvel_runner/process/exit_status.hpp"
#include "quorvel_runner/process/group_kill.hpp"
#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

class Child {
 public:
  Child(pid_t pid, UniqueFd pidfd, const Command& command);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }

  // SIGKILL to the child's process group when it leads one, as long as the
  // group's id cannot have been taken over.
  void kill_group() const;
  // SIGKILL to the child (and its group, or its descendants when the command
  // asks for them), then reap it; failures ignored. Never throws: the
  // destructor calls it.
  void kill_and_reap() noexcept;
  // Waits for the child's end and reaps it. A child someone else reaped
  // first gives the status the kernel kept of it, or where it keeps none an
  // unknown status (ExitStatus::reaped_elsewhere), not an error.
  std::expected<ExitStatus, std::error_code> reap();
  // The same, but leaves an ended child unreaped: a zombie holding its pid.
  std::expected<ExitStatus, std::error_code> wait_unreaped();
  // A child that ended leading one of `groups_with_members` (sorted), handed
  // over unreaped (unless a host reaped it first); none for any other child,
  // which is reaped here, its group left as it is.
  std::optional<EndedLeader> leave_group(const std::vector<pid_t>& groups_with_members);

  // Parent ends of the pipes; empty when the stream is not piped.
  UniqueFd stdin_pipe;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;
  UniqueFd result_pipe;  // descriptor 3 of the child, when asked for

 private:
  // The child still holds its pid: running, a zombie, or being reaped by
  // another waiter at this moment (which a wait cannot tell from reaped).
  bool holds_its_pid() const;
  // waitid on the child's descriptor with `options`; marks it reaped.
  std::expected<ExitStatus, std::error_code> wait_for_end(int options);

  pid_t pid_;
  UniqueFd pidfd_;
  bool own_process_group_;
  bool end_descendants_;
  bool reaped_ = false;
};

// Starts the command with standard output and standard error piped (and
// descriptor 3 too, for a command with a result channel) and no other
// descriptor of ours left open in the child. Fails
// with the system error when the program cannot be executed.
std::expected<Child, std::error_code> spawn(const Command& command);

}  // namespace quorvel_runner::process
