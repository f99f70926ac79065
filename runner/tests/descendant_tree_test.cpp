#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_test_support.hpp"
#include "failing_allocations.hpp"
#include "quorvel_runner/process/spawn.hpp"

namespace {

using namespace quorvel_runner::process;
using Clock = std::chrono::steady_clock;

// The first child of a single-threaded process; 0 for none.
pid_t first_child(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

// The process sleeps uninterruptibly with a child started: waiting for its
// vfork child, which is still before its exec.
bool waiting_for_vfork_child(pid_t pid) { return quorvel_test::process_state(pid) == 'D' && first_child(pid) != 0; }

// The shell's child has become `sleep` and sleeps: its exec is over.
bool sleep_started(pid_t shell) {
  const pid_t child = first_child(shell);
  std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
  std::string name;
  return child != 0 && comm >> name && name == "sleep" && quorvel_test::process_state(child) == 'S';
}

// Processes with `argument` on their command line that are still running
// once a killed tree had a moment to end.
std::vector<pid_t> left_running(const std::string& argument) {
  for (int tries = 0; tries < 100 && !quorvel_test::running_with_argument(argument).empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return quorvel_test::running_with_argument(argument);
}

// The tree is killed while its process waits for a vfork child that spends
// tens of milliseconds on file actions before its exec. The walk stops that
// child there, so the parent never shows as stopped: the kill must not wait
// for it, nor let the child go on to run its program.
TEST(KillProcessTree, ParentWaitingForVforkChildEndsAtOnce) {
  // A duration, told apart from those of the same test running in another process.
  const std::string tag = "300." + std::to_string(::getpid());
  const std::string script =
      "import os, sys\n"
      "actions = [(os.POSIX_SPAWN_OPEN, 5, '/dev/null', os.O_RDONLY, 0)] * 20000\n"
      "os.waitpid(os.posix_spawn('/bin/sleep', ['sleep', sys.argv[1]], os.environ, file_actions=actions), 0)\n";
  const Command command{.program = quorvel_test::test_python(), .args = {"-c", script, tag}, .end_descendants = true};
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    auto child = spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error().message();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!waiting_for_vfork_child(child->pid()) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(waiting_for_vfork_child(child->pid()));

    const auto started = Clock::now();
    child->kill_and_reap();
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_TRUE(left_running(tag).empty());
  }
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

// Memory running out at each allocation of the walk in turn: the child's
// destruction throws nothing and reaps it, and no process is left stopped
// (what the walk stopped, it had listed to kill) and no descriptor open;
// with memory enough the whole tree is ended.
TEST(KillProcessTree, WalkThatRunsOutOfMemoryStillKillsAndReaps) {
  const std::string tag = "301." + std::to_string(::getpid());
  const Command command{.program = "/bin/sh", .args = {"-c", "sleep \"$0\" & wait", tag}, .end_descendants = true};
  const std::size_t fds_before = quorvel_test::open_fd_count();
  for (std::size_t budget = 0;; ++budget) {
    SCOPED_TRACE(budget);
    {
      auto child = spawn(command);
      ASSERT_TRUE(child.has_value()) << child.error().message();
      for (int tries = 0; tries < 500 && !sleep_started(child->pid()); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_TRUE(sleep_started(child->pid()));
      test_support::allocation_budget = budget;
    }
    const bool ran_out = *test_support::allocation_budget == 0;
    test_support::allocation_budget.reset();
    EXPECT_TRUE(quorvel_test::no_unreaped_children());
    if (!ran_out) {
      EXPECT_TRUE(left_running(tag).empty());
      break;
    }
    // A member killed is no longer stopped once the kill is sent; what the
    // walk did not reach may run on.
    for (const pid_t pid : quorvel_test::running_with_argument(tag)) {
      EXPECT_NE(quorvel_test::process_state(pid), 'T');
      ::kill(pid, SIGKILL);
    }
    ASSERT_TRUE(left_running(tag).empty());
  }
  EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
}

}  // namespace
