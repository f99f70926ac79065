// Ending every process a child started when the child cannot lead a process
// group of its own (a setup script that must stay in the terminal's
// foreground group to read it). The tree is found through
// /proc/<pid>/task/*/children and frozen top-down with SIGSTOP, so that no
// member can start, reap or be replaced by another process while it is
// walked (one waiting for its vfork child to exec counts as stopped: it
// cannot show its stop before the child goes on); then every member is
// killed. Members are reached through process descriptors only. A process
// the tree had already lost (its parent ended before the walk) is out of
// reach.
#pragma once

#include <sys/types.h>

namespace quorvel_runner::process {

// SIGKILL to every descendant of the unreaped child `root` (held by
// `root_pidfd`) and to the child itself. Never throws: when memory runs out
// the walk ends there, and what it found is killed.
void kill_process_tree(pid_t root, int root_pidfd) noexcept;

}  // namespace quorvel_runner::process
