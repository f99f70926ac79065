#include "quorvel_runner/process/descendant_tree.hpp"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

namespace {

// A member that does not stop in this time (asleep in the kernel, say) is
// killed all the same, with what was found of its children until then.
constexpr std::chrono::seconds kFreezeBound{1};

std::vector<std::string> task_dirs(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  std::vector<std::string> dirs;
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return dirs;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') dirs.push_back(base + "/" + entry->d_name);
  }
  ::closedir(dir);
  return dirs;
}

struct TaskState {
  char state;
  pid_t parent;
};

// The state letter and parent of a task, from its stat line; none once gone.
std::optional<TaskState> read_stat(const std::string& stat_path) {
  std::ifstream file(stat_path);
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name may hold anything: the fields follow its last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  TaskState state{line[close + 2], 0};
  try {
    state.parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
  } catch (...) {
    return std::nullopt;
  }
  return state;
}

// Every thread of the process is stopped, ended or gone: none can start
// another process any more.
bool frozen(pid_t pid) {
  return std::ranges::all_of(task_dirs(pid), [](const std::string& task) {
    const auto stat = read_stat(task + "/stat");
    return !stat || stat->state == 'T' || stat->state == 't' || stat->state == 'Z' || stat->state == 'X';
  });
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  for (const std::string& task : task_dirs(pid)) {
    std::ifstream file(task + "/children");
    pid_t child = 0;
    while (file >> child) children.push_back(child);
  }
  return children;
}

struct Member {
  pid_t pid;
  int pidfd;
  UniqueFd owned;  // empty for the root, whose descriptor belongs to the caller
  bool settled = false;  // frozen, and its children read after that
};

}  // namespace

void kill_process_tree(pid_t root, int root_pidfd) {
  std::vector<Member> tree;
  tree.push_back({root, root_pidfd, UniqueFd()});
  ::pidfd_send_signal(root_pidfd, SIGSTOP, nullptr, 0);
  const auto give_up = std::chrono::steady_clock::now() + kFreezeBound;
  while (true) {
    bool all_settled = true;
    for (std::size_t i = 0; i < tree.size(); ++i) {
      if (tree[i].settled) continue;
      const pid_t parent = tree[i].pid;
      // Children read before the parent is frozen are taken too, but only a
      // reading after it settles the member: a fork under way completes first.
      const bool was_frozen = frozen(parent);
      for (const pid_t child : children_of(parent)) {
        if (std::ranges::any_of(tree, [&](const Member& member) { return member.pid == child; })) continue;
        UniqueFd pidfd(::pidfd_open(child, 0));
        if (!pidfd) continue;
        // Checked after the descriptor is held: it then names this parent's
        // child, not a process that took the number of one that was reaped.
        const auto stat = read_stat("/proc/" + std::to_string(child) + "/stat");
        if (!stat || stat->parent != parent) continue;
        ::pidfd_send_signal(pidfd.get(), SIGSTOP, nullptr, 0);
        const int fd = pidfd.get();
        tree.push_back({child, fd, std::move(pidfd)});
      }
      tree[i].settled = was_frozen;
      all_settled = all_settled && was_frozen;
    }
    if (all_settled || std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const Member& member : tree) ::pidfd_send_signal(member.pidfd, SIGKILL, nullptr, 0);
}

}  // namespace quorvel_runner::process
