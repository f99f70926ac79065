// Starting a child: clone(CLONE_VM|CLONE_VFORK) + execve, with the pipes or
// output files, limits and process group its command asks for. The returned
// handle kills and reaps a child that nobody reaped. It signals and waits for
// the child through its process descriptor only: a host that reaps children
// of its own accord (a SIGCHLD handler waiting for any child) can reap it
// first, but never makes us signal or wait for a process that took the
// child's id, and the kernel keeps the exit status for us (Linux 6.15 on).
// The child is killed when the thread that started it ends, so the grading
// process never leaves a child behind, even killed by SIGKILL: start no child
// on a thread that ends before the child should.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <system_error>

#include "quorvel_runner/process/command.hpp"
#include "quorvel_runner/process/exit_status.hpp"
#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

// The most descriptors of ours that one child holds at once: while it starts,
// both ends of the pipes for its standard input, standard output, standard
// error and result channel, and its process descriptor. Once started it holds
// five (our ends and the process descriptor), six while its group is killed;
// only ending a whole process tree (Command::end_descendants) holds one more
// per member while it lasts.
inline constexpr std::size_t kDescriptorsPerChild = 9;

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

  // Where we write the child's standard input (a pipe, when it has bytes to
  // read) and read its output: pipes, or the output files of a command that
  // asks for them; empty when not arranged.
  UniqueFd stdin_pipe;
  UniqueFd stdout_source;
  UniqueFd stderr_source;
  UniqueFd result_pipe;  // descriptor 3 of the child, when asked for

 private:
  // The child still holds its pid: running, a zombie, or being reaped by
  // another waiter at this moment (which a wait cannot tell from reaped).
  bool holds_its_pid() const;

  pid_t pid_;
  UniqueFd pidfd_;
  bool own_process_group_;
  bool end_descendants_;
  bool reaped_ = false;
};

// Starts the command with standard output and standard error piped or going
// to output files (and descriptor 3 piped, for a command with a result
// channel) and no other descriptor of ours left open in the child. Fails with
// the system error when the program cannot be executed.
std::expected<Child, std::error_code> spawn(const Command& command);

}  // namespace quorvel_runner::process
