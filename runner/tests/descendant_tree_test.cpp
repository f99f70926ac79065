#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "child_test_support.hpp"
#include "quorvel_runner/process/spawn.hpp"

namespace {

using namespace quorvel_runner::process;
using Clock = std::chrono::steady_clock;

// The process sleeps uninterruptibly with a child started: waiting for its
// vfork child, which is still before its exec.
bool waiting_for_vfork_child(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream stat(dir + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'D') return false;
  std::ifstream children(dir + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  return static_cast<bool>(children >> child);
}

// The tree is killed while its process waits for a vfork child that spends
// tens of milliseconds on file actions before its exec. The walk stops that
// child there, so the parent never shows as stopped: the kill must not wait
// for it, nor let the child go on to run its program.
TEST(KillProcessTree, ParentWaitingForVforkChildEndsAtOnce) {
  const std::string tag = "vfork." + std::to_string(::getpid());
  const std::string script =
      "import os, sys\n"
      "actions = [(os.POSIX_SPAWN_OPEN, 5, '/dev/null', os.O_RDONLY, 0)] * 20000\n"
      "os.waitpid(os.posix_spawn('/bin/sleep', ['sleep', '300', sys.argv[1]], os.environ, file_actions=actions), 0)\n";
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
    for (int tries = 0; tries < 100 && quorvel_test::running_with_argument(tag) > 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(quorvel_test::running_with_argument(tag), 0);
  }
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

}  // namespace
