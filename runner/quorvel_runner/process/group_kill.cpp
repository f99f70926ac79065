#include "quorvel_runner/process/group_kill.hpp"

#include <errno.h>
#include <signal.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

namespace quorvel_runner::process {

namespace {

// No process has `pid` as its own: the number is free, or kept only as the id
// of a group or session (older kernels say EINVAL for that, newer ESRCH).
bool pid_number_unused(pid_t pid) {
  const int fd = ::pidfd_open(pid, 0);
  if (fd >= 0) ::close(fd);
  return fd < 0 && (errno == ESRCH || errno == EINVAL);
}

}  // namespace

void kill_group_left_by(pid_t leader) {
  // The group's id stays this group's while a member lives: only a new
  // process given that number as its pid can make a new group of it, and
  // pids come round again only after the whole range is used.
  if (pid_number_unused(leader)) ::kill(-leader, SIGKILL);
}

}  // namespace quorvel_runner::process
