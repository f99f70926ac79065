#include "quorvel_runner/process/group_kill.hpp"

#include <errno.h>
#include <signal.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <optional>

#include "quorvel_runner/process/proc_stat.hpp"
#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

namespace {

// No process has `pid` as its own: the number is free, or kept only as the id
// of a group or session (older kernels say EINVAL for that, newer ESRCH).
bool pid_number_unused(pid_t pid) {
  const int fd = ::pidfd_open(pid, 0);
  if (fd >= 0) ::close(fd);
  return fd < 0 && (errno == ESRCH || errno == EINVAL);
}

bool live_member(const std::optional<ProcStat>& stat, const std::vector<pid_t>& groups, pid_t session) {
  return stat && !stat->ended() && stat->session == session && std::ranges::binary_search(groups, stat->group);
}

// The groups handed over have reaped leaders: a process that holds a group's
// number as its own pid was given it after the group emptied, and a group it
// leads is its own.
bool newcomer_leads(pid_t group) { return !pid_number_unused(group); }

}  // namespace

void kill_group_of(pid_t leader, int leader_pidfd) {
  // While the leader holds its number the group cannot be another's; after
  // that, it stays this group's while a member lives: only a new process
  // given that number as its pid can make a new group of it.
  if (::pidfd_send_signal(leader_pidfd, 0, nullptr, 0) == 0 || pid_number_unused(leader)) ::kill(-leader, SIGKILL);
}

bool group_has_members(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

void kill_members_of(std::vector<pid_t> groups) noexcept {
  std::ranges::sort(groups);
  const pid_t session = ::getsid(0);
  std::vector<pid_t> signalled;
  try {
    for (bool found = true; found;) {
      found = false;
      const DirHandle processes = open_dir("/proc");
      if (!processes) return;
      while (const dirent* entry = ::readdir(processes.get())) {
        const auto pid = pid_of_entry(*entry);
        if (!pid || std::ranges::find(signalled, *pid) != signalled.end()) continue;
        if (!live_member(read_proc_stat(*pid), groups, session)) continue;
        const UniqueFd pidfd(::pidfd_open(*pid, 0));
        // Looked at again once held: the descriptor names this member, not a
        // process that took its number after it ended.
        if (!pidfd) continue;
        const auto stat = read_proc_stat(*pid);
        if (!live_member(stat, groups, session) || newcomer_leads(stat->group)) continue;
        ::pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0);
        found = true;
        signalled.push_back(*pid);
      }
    }
  } catch (...) {
    // No memory for the list of those signalled: the look ends here.
  }
}

}  // namespace quorvel_runner::process
