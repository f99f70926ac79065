#include "quorvel_runner/process/group_kill.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "quorvel_runner/process/exit_status.hpp"

namespace quorvel_runner::process {

namespace {

// No process has `pid` as its own: the number is free, or kept only as the id
// of a group or session (older kernels say EINVAL for that, newer ESRCH).
bool pid_number_unused(pid_t pid) {
  const int fd = ::pidfd_open(pid, 0);
  if (fd >= 0) ::close(fd);
  return fd < 0 && (errno == ESRCH || errno == EINVAL);
}

// The process group of `pid` from /proc/<pid>/stat; -1 when it cannot be
// read, or for a zombie: it can neither run nor start anything, and while it
// is there no process can take its group's number anyway.
pid_t group_of(std::string_view pid) {
  std::array<char, 64> path;
  std::snprintf(path.data(), path.size(), "/proc/%.*s/stat", static_cast<int>(pid.size()), pid.data());
  const int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::array<char, 1024> stat;
  const ssize_t got = ::read(fd, stat.data(), stat.size());
  ::close(fd);
  if (got <= 0) return -1;
  // After the name, which may hold anything, and its ')': state, parent, group.
  const std::string_view text(stat.data(), static_cast<std::size_t>(got));
  const auto name_end = text.rfind(')');
  if (name_end == std::string_view::npos) return -1;
  std::string_view rest = text.substr(name_end + 1);
  if (rest.starts_with(" Z")) return -1;
  for (int field = 0; field < 3; ++field) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (field < 2) rest.remove_prefix(std::min(rest.find(' '), rest.size()));
  }
  pid_t group = -1;
  std::from_chars(rest.data(), rest.data() + rest.size(), group);
  return group;
}

}  // namespace

void kill_group_of(pid_t leader, int leader_pidfd) {
  // While the leader holds its number the group cannot be another's; after
  // that, it stays this group's while a member lives: only a new process
  // given that number as its pid can make a new group of it.
  if (::pidfd_send_signal(leader_pidfd, 0, nullptr, 0) == 0 || pid_number_unused(leader)) ::kill(-leader, SIGKILL);
}

std::vector<pid_t> groups_with_members() {
  std::vector<pid_t> groups;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return groups;
  while (const dirent* entry = ::readdir(processes)) {
    const std::string_view name = entry->d_name;
    pid_t pid = 0;
    const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size()) continue;
    const pid_t group = group_of(name);
    if (group > 0 && group != pid) groups.push_back(group);
  }
  ::closedir(processes);
  std::ranges::sort(groups);
  return groups;
}

EndedLeader& EndedLeader::operator=(EndedLeader&& other) noexcept {
  if (this != &other) {
    reap();
    pid_ = other.pid_;
    pidfd_ = std::move(other.pidfd_);
  }
  return *this;
}

void EndedLeader::reap() noexcept {
  if (!pidfd_) return;
  siginfo_t info{};
  while (::waitid(kWaitByPidfd, pidfd_.get(), &info, WEXITED) != 0 && errno == EINTR) {
  }
  pidfd_.reset();
}

}  // namespace quorvel_runner::process
