#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "child_test_support.hpp"
#include "quorvel_runner/process/cancellation.hpp"
#include "quorvel_runner/process/run.hpp"
#include "quorvel_runner/process/spawn.hpp"

namespace {

using namespace quorvel_runner::process;
using Clock = std::chrono::steady_clock;

std::unique_ptr<Cancellation> make_cancellation() {
  auto cancellation = Cancellation::create();
  EXPECT_TRUE(cancellation.has_value());
  return cancellation ? std::move(*cancellation) : nullptr;
}

// The pid a child wrote to `path`, once it is there.
pid_t wait_for_pid(const std::filesystem::path& path) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream file(path);
    pid_t pid = 0;
    if (file >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TEST(CancelledRun, NothingStartsOnceCancelled) {
  quorvel_test::ScratchDir dir;
  const auto marker = dir.path() / "started";
  const std::size_t fds_before = quorvel_test::open_fd_count();
  {
    const auto cancellation = make_cancellation();
    cancellation->cancel();
    cancellation->cancel();
    const Command touch{.program = "/usr/bin/touch", .args = {marker.string()}};
    {
      const CancellationScope scope(*cancellation);
      const auto outcome = run(touch, 10);
      const auto* failed = std::get_if<StartFailed>(&outcome);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->error, cancelled_error());
    }
    // Outside the scope the thread's children no longer obey it.
    EXPECT_EQ(current_cancellation(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(std::holds_alternative<Exited>(run(touch, 10)));
    EXPECT_TRUE(std::filesystem::exists(marker));
  }
  EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

// Each child has written the pid of a process that would outlive it by
// minutes; only the cancellation ends the wait well before the deadline.
TEST(CancelledRun, WaitingRunIsKilledAndReapedAtOnce) {
  struct Case {
    const char* name;
    const char* script;
    Input input;
    bool own_process_group;
    bool end_descendants = false;
  };
  const Case cases[] = {
      {"sleeping with a grandchild in its group", "sleep 300 & echo $! > \"$0\"; sleep 300", Input::null(), true},
      {"sleeping with input unwritten", "echo $$ > \"$0\"; exec sleep 300", Input::of(std::string(1 << 20, 'x')),
       true},
      // Stays in our group; a subshell keeps starting processes while the tree is walked.
      {"in our group, a tree still growing",
       "(sleep \"$1\" & echo $! > \"$0\"; while :; do sleep \"$1\" & sleep 0.005; done) & wait", Input::null(),
       false, true},
  };
  // The sleeps of the growing tree, told apart from those of the same test
  // running at once in another process.
  const std::string tree_sleep = "307." + std::to_string(::getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quorvel_test::ScratchDir dir;
    const auto pid_file = dir.path() / "pid";
    const std::size_t fds_before = quorvel_test::open_fd_count();
    const auto cancellation = make_cancellation();
    Command command{.program = "/bin/sh", .args = {"-c", c.script, pid_file.string(), tree_sleep},
                    .input = c.input, .own_process_group = c.own_process_group,
                    .end_descendants = c.end_descendants};

    RunOutcome outcome;
    Clock::time_point returned;
    std::thread worker([&] {
      const CancellationScope scope(*cancellation);
      outcome = run(command, 20);
      returned = Clock::now();
    });
    const pid_t lingering = wait_for_pid(pid_file);
    ASSERT_GT(lingering, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto cancelled_at = Clock::now();
    cancellation->cancel();
    worker.join();

    EXPECT_LT(returned - cancelled_at, std::chrono::milliseconds(500));
    const auto* failed = std::get_if<WaitFailed>(&outcome);
    ASSERT_NE(failed, nullptr) << "outcome index " << outcome.index();
    EXPECT_EQ(failed->error, cancelled_error());
    // The group was killed before the reap; give the kernel a moment to finish it.
    EXPECT_TRUE(quorvel_test::process_ends_within(lingering, std::chrono::milliseconds(1000)));
    for (int tries = 0; tries < 100 && !quorvel_test::running_with_argument(tree_sleep).empty(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(quorvel_test::running_with_argument(tree_sleep).empty());
    EXPECT_TRUE(quorvel_test::no_unreaped_children());
    EXPECT_EQ(quorvel_test::open_fd_count(), fds_before + 1);  // the cancellation's own event
  }
}

// A child that keeps its group at exit leaves helpers running in it: they
// outlive the child's run and die with the cancellation, whether that comes
// later or had come before the group was handed over, and however fast they
// start more. The child itself is reaped at once: no zombie is kept for them.
TEST(CancelledRun, HelpersLeftInTheGroupOfAnEndedChildAreKilled) {
  struct Case {
    const char* name;
    const char* helpers;  // started in the background by the child
    bool cancelled_first;
  };
  const Case cases[] = {
      {"cancelled later", "sleep \"$1\"", false},
      {"cancelled before the hand-over", "sleep \"$1\"", true},
      {"a group still growing", "while :; do sleep \"$1\" & sleep 0.005; done", false},
  };
  // The helpers' sleeps, told apart from those of the same test running at
  // once in another process.
  const std::string tag = "301." + std::to_string(::getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cancellation = make_cancellation();
    const Command command{.program = "/bin/sh",
                          .args = {"-c", std::string("(") + c.helpers + ") & sleep 0.1; echo $$", "sh", tag},
                          .own_process_group = true,
                          .end_group_at_exit = false};
    pid_t leader = 0;
    if (c.cancelled_first) {
      // As a run does when the stop comes between the child's end and the hand-over.
      auto child = spawn(command);
      ASSERT_TRUE(child.has_value());
      ASSERT_TRUE(child->reap().has_value());
      leader = child->pid();
    } else {
      const CancellationScope scope(*cancellation);
      const auto outcome = run(command, 20);
      const auto* exited = std::get_if<Exited>(&outcome);
      ASSERT_NE(exited, nullptr) << "outcome index " << outcome.index();
      leader = std::stoi(exited->stdout_bytes);
    }
    EXPECT_EQ(quorvel_test::process_state(leader), std::nullopt) << "the ended leader was kept";
    EXPECT_TRUE(quorvel_test::no_unreaped_children());
    EXPECT_FALSE(quorvel_test::running_with_argument(tag).empty());

    cancellation->cancel();
    if (c.cancelled_first) cancellation->end_group_when_cancelled(leader);
    for (int tries = 0; tries < 200 && !quorvel_test::running_with_argument(tag).empty(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(quorvel_test::running_with_argument(tag).empty());
  }
}

// Many ended children's groups at once: every member of each dies with the
// cancellation, and nothing was kept for them meanwhile but their numbers.
TEST(CancelledRun, EveryGroupLeftByEndedChildrenIsKilled) {
  const std::string tag = "302." + std::to_string(::getpid());
  const auto cancellation = make_cancellation();
  const std::size_t fds_before = quorvel_test::open_fd_count();
  {
    const CancellationScope scope(*cancellation);
    const Command command{.program = "/bin/sh",
                          .args = {"-c", "sleep \"$1\" & sleep \"$1\" & echo $$", "sh", tag},
                          .own_process_group = true,
                          .end_group_at_exit = false,
                          .output_to_files = true};
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(std::holds_alternative<Exited>(run(command, 20)));
  }
  EXPECT_EQ(quorvel_test::running_with_argument(tag).size(), 80u);
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
  EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
  cancellation->cancel();
  for (int tries = 0; tries < 200 && !quorvel_test::running_with_argument(tag).empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(quorvel_test::running_with_argument(tag).empty());
}

// A remembered group empties and a new process of the session is given its
// number and leads a group of its own: a stop leaves that process and its
// group alone. Here the newcomer is a live child leading its group.
TEST(CancelledRun, AGroupMadeAnewUnderARememberedNumberIsNotKilled) {
  const std::string tag = "303." + std::to_string(::getpid());
  const auto cancellation = make_cancellation();
  auto newcomer = spawn({.program = "/bin/sh",
                         .args = {"-c", "sleep \"$1\" & sleep \"$1\"", "sh", tag},
                         .own_process_group = true});
  ASSERT_TRUE(newcomer.has_value());
  for (int tries = 0; tries < 200 && quorvel_test::running_with_argument(tag).size() < 2; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::size_t members = quorvel_test::running_with_argument(tag).size();
  ASSERT_GE(members, 2u);

  cancellation->end_group_when_cancelled(newcomer->pid());
  cancellation->cancel();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(quorvel_test::running_with_argument(tag).size(), members);
  EXPECT_NE(quorvel_test::process_state(newcomer->pid()), std::nullopt);
  newcomer->kill_group();
  EXPECT_TRUE(newcomer->reap().has_value());
}

}  // namespace
