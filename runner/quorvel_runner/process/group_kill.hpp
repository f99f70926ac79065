// Killing the process group of a child that has ended: what it left running
// (a setup script's helper) may still be in it. The group's id is the
// child's pid, and only a process given that number can make a new group of
// it; so a child that leaves members behind is kept unreaped, holding its
// number, for as long as its group may still be killed.
#pragma once

#include <sys/types.h>

#include <vector>

#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

// SIGKILL to the group `leader` led: at once while the leader still holds its
// pid (`leader_pidfd` reaches it, a zombie too), else only when no process has
// taken the number since; failures ignored.
void kill_group_of(pid_t leader, int leader_pidfd);

// The process groups that hold a process other than their leader, sorted:
// one look at every process.
std::vector<pid_t> groups_with_members();

// A child that ended leading a group that still has members, unreaped: its
// group can be killed (a stop) until this goes, and then it is reaped, the
// group left as it is. Once reaped early (`reap`) it keeps only its number.
class EndedLeader {
 public:
  EndedLeader(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  EndedLeader(EndedLeader&&) noexcept = default;
  // Reaps the leader it held first.
  EndedLeader& operator=(EndedLeader&& other) noexcept;
  ~EndedLeader() { reap(); }

  pid_t pid() const { return pid_; }
  void kill_group() const { kill_group_of(pid_, pidfd_.get()); }
  void reap() noexcept;

 private:
  pid_t pid_;
  UniqueFd pidfd_;
};

}  // namespace quorvel_runner::process
