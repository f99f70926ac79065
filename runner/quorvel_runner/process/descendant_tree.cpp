#include "quorvel_runner/process/descendant_tree.hpp"

#include <dirent.h>
#include <errno.h>
#include <linux/kcmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel_runner/process/proc_stat.hpp"
#include "quorvel_runner/process/unique_fd.hpp"

namespace quorvel_runner::process {

namespace {

// A member that does not stop in this time (asleep in the kernel, say) is
// killed all the same, with what was found of its children until then.
constexpr std::chrono::seconds kFreezeBound{1};

struct Task {
  pid_t tid;
  std::string dir;
};

std::vector<Task> tasks_of(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  std::vector<Task> tasks;
  // Closed also when memory runs out while listing.
  const DirHandle dir = open_dir(base.c_str());
  if (!dir) return tasks;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (const auto tid = pid_of_entry(*entry)) tasks.push_back({*tid, base + "/" + entry->d_name});
  }
  return tasks;
}

std::vector<pid_t> children_of_task(const Task& task) {
  std::ifstream file(task.dir + "/children");
  std::vector<pid_t> children;
  pid_t child = 0;
  while (file >> child) children.push_back(child);
  return children;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  for (const Task& task : tasks_of(pid)) std::ranges::copy(children_of_task(task), std::back_inserter(children));
  return children;
}

struct Member {
  pid_t pid;
  int pidfd;
  UniqueFd owned;  // empty for the root, whose descriptor belongs to the caller
  bool settled = false;  // frozen, and its children read after that
};

// A thread waiting for its vfork child to exec or exit sleeps uninterruptibly
// (D) and shows its SIGSTOP only once the child goes on, never while the
// child is stopped. It counts as frozen whatever the child does: the child is
// among its children already, and the thread stops on waking, before it runs
// again. Only a vfork child shares its parent's memory until its exec (a
// CLONE_VM child that nobody waits for would pass too; no usual program makes
// one). The child is taken from the members: alive after the comparison, it
// held the number compared.
bool in_vfork_wait(const Task& task, const std::vector<Member>& tree) {
  return std::ranges::any_of(children_of_task(task), [&](pid_t child) {
    const auto member = std::ranges::find(tree, child, &Member::pid);
    return member != tree.end() && ::syscall(SYS_kcmp, task.tid, child, KCMP_VM, 0, 0) == 0 &&
           ::pidfd_send_signal(member->pidfd, 0, nullptr, 0) == 0;
  });
}

// Every thread of the process is stopped, ended, gone or waiting for its
// vfork child: none can start another process any more.
bool frozen(pid_t pid, const std::vector<Member>& tree) {
  return std::ranges::all_of(tasks_of(pid), [&](const Task& task) {
    const auto stat = read_proc_stat((task.dir + "/stat").c_str());
    if (!stat) return true;
    switch (stat->state) {
      case 'T':
      case 't':
      case 'Z':
      case 'X':
        return true;
      case 'D':
        return in_vfork_wait(task, tree);
      default:
        return false;
    }
  });
}

// Lists and stops the members top-down until each is settled or the bound
// passes. A member is listed before it is stopped, so none stays stopped
// unlisted when memory runs out.
void freeze_tree(pid_t root, int root_pidfd, std::vector<Member>& tree) {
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
      const bool was_frozen = frozen(parent, tree);
      for (const pid_t child : children_of(parent)) {
        if (std::ranges::any_of(tree, [&](const Member& member) { return member.pid == child; })) continue;
        UniqueFd pidfd(::pidfd_open(child, 0));
        if (!pidfd) continue;
        // Checked after the descriptor is held: it then names this parent's
        // child, not a process that took the number of one that was reaped.
        const auto stat = read_proc_stat(child);
        if (!stat || stat->parent != parent) continue;
        const int fd = pidfd.get();
        tree.push_back({child, fd, std::move(pidfd)});
        ::pidfd_send_signal(fd, SIGSTOP, nullptr, 0);
      }
      tree[i].settled = was_frozen;
      all_settled = all_settled && was_frozen;
    }
    if (all_settled || std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void kill_process_tree(pid_t root, int root_pidfd) noexcept {
  std::vector<Member> tree;
  try {
    freeze_tree(root, root_pidfd, tree);
  } catch (...) {
    // Memory ran out: the members found so far are killed, and the root in any case.
    ::pidfd_send_signal(root_pidfd, SIGKILL, nullptr, 0);
  }
  for (const Member& member : tree) ::pidfd_send_signal(member.pidfd, SIGKILL, nullptr, 0);
}

}  // namespace quorvel_runner::process
