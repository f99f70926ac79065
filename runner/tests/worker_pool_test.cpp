#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "child_test_support.hpp"
#include "quorvel_core/stderr_line.hpp"
#include "quorvel_runner/orchestrator/worker_pool.hpp"
#include "quorvel_runner/process/run.hpp"

using namespace quorvel_runner::orchestrator;
namespace process = quorvel_runner::process;

TEST(WorkerPool, SlotsFollowJobOrderAndAThrowingJobLosesOnlyItsOwn) {
  std::vector<Job<int>> jobs;
  for (int i = 0; i < 50; ++i) {
    jobs.push_back([i]() -> int {
      if (i == 7) throw std::runtime_error("student task failed");
      return i * i;
    });
  }
  auto slots = run_jobs(std::move(jobs), 4);
  ASSERT_TRUE(slots.has_value());
  ASSERT_EQ(slots->size(), 50u);
  for (int i = 0; i < 50; ++i) {
    if (i == 7) {
      EXPECT_FALSE((*slots)[i].has_value());
    } else {
      EXPECT_EQ((*slots)[i], i * i);
    }
  }
}

// The stop check is asked while the workers run, and saying no changes nothing.
TEST(WorkerPool, NeverRunsMoreJobsAtOnceThanWorkers) {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::vector<Job<int>> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.push_back([&, i]() -> int {
      const int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      --running;
      return i;
    });
  }
  int asked = 0;
  auto slots = run_jobs(std::move(jobs), 2, [&] { return ++asked, false; });
  ASSERT_TRUE(slots.has_value());
  ASSERT_EQ(slots->size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*slots)[i], i);
  EXPECT_LE(peak.load(), 2);
  EXPECT_GE(asked, 2);
}

TEST(WorkerPool, NoJobsStartsNothing) {
  auto slots = run_jobs<int>({}, 8);
  ASSERT_TRUE(slots.has_value());
  EXPECT_TRUE(slots->empty());
  EXPECT_GE(available_parallelism(), 1u);
}

// Workers' warning lines are written by the calling thread, each after a stop
// check that let the run go on; the lines of a run stopped meanwhile never are.
TEST(WorkerPool, WorkerLinesAreWrittenOnlyWhileTheRunGoesOn) {
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "going on");
    std::vector<Job<int>> jobs;
    for (int i = 0; i < 4; ++i)
      jobs.push_back([i] {
        quorvel_core::write_stderr_line("line of job " + std::to_string(i));
        return i;
      });
    std::atomic<int> asked{0};
    const StopCheck should_stop = [&] {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      ++asked;
      return stop;
    };
    ::testing::internal::CaptureStderr();
    const auto slots = run_jobs(std::move(jobs), 2, should_stop);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(slots.has_value(), !stop);
    EXPECT_GE(asked.load(), 1);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(written.find("line of job " + std::to_string(i) + "\n") != std::string::npos, !stop) << written;
  }
}

// Each job runs a child for minutes, then tries to start another. Saying stop
// ends the running children at once, starts neither a further child nor a
// further job, and leaves no thread, child or descriptor behind.
TEST(WorkerPool, StopKillsTheRunningChildrenAndStartsNothingMore) {
  using Clock = std::chrono::steady_clock;
  constexpr int kJobs = 6;
  struct Seen {
    std::error_code first, second;
  };
  std::vector<Seen> seen(kJobs);
  std::atomic<int> started{0};
  std::vector<Job<int>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back([&, i]() -> int {
      ++started;
      const process::Command sleeper{.program = "/bin/sh", .args = {"-c", "sleep 300 & sleep 300"},
                                     .own_process_group = true};
      seen[i].first = process::failure_error(process::run(sleeper, 20)).value_or(std::error_code{});
      seen[i].second = process::failure_error(process::run(sleeper, 20)).value_or(std::error_code{});
      return i;
    });
  }
  const auto thread_count = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
  };
  // A joined thread leaves /proc/self/task a moment after its join returns:
  // the kernel wakes the joiner before it has taken the thread away.
  const auto settled_thread_count = [&](long expected) {
    for (int tries = 0; tries < 100 && thread_count() != expected; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return thread_count();
  };
  const auto threads_before = thread_count();
  const std::size_t fds_before = quorvel_test::open_fd_count();
  const auto caller = std::this_thread::get_id();
  bool asked_elsewhere = false;
  const auto begin = Clock::now();
  Clock::time_point stop_said;
  const auto slots = run_jobs(std::move(jobs), 2, [&] {
    asked_elsewhere |= std::this_thread::get_id() != caller;
    if (Clock::now() - begin < std::chrono::milliseconds(300)) return false;
    stop_said = Clock::now();
    return true;
  });
  const auto returned = Clock::now();

  ASSERT_FALSE(slots.has_value());
  EXPECT_EQ(slots.error().kind, PoolError::Kind::Stopped);
  EXPECT_LT(returned - stop_said, std::chrono::milliseconds(500));
  EXPECT_FALSE(asked_elsewhere);
  EXPECT_EQ(started.load(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].first, process::cancelled_error()) << i;
    EXPECT_EQ(seen[i].second, process::cancelled_error()) << i;
  }
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
  EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
  EXPECT_EQ(settled_thread_count(threads_before), threads_before);
}

namespace {

// The address space this process has mapped now, in bytes.
rlim_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  rlim_t kib = 0;
  while (status >> field) {
    if (field == "VmSize:") {
      status >> kib;
      break;
    }
  }
  return kib * 1024;
}

// Leaves no room for a thread's stack, tries to start two workers and writes
// what came of it.
[[noreturn]] void run_without_room_for_threads() {
  const rlim_t room = mapped_bytes() + (1 << 20);
  const rlimit limit{room, room};
  ::setrlimit(RLIMIT_AS, &limit);
  std::vector<Job<int>> jobs{[] { return 1; }, [] { return 2; }};
  const auto slots = run_jobs(std::move(jobs), 2);
  std::fprintf(stderr, "<%s>\n", slots ? "started" : slots.error().message.c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

// A fresh process (no cached thread stacks) that cannot start a single worker.
TEST(WorkerPool, NoThreadStartedGivesTheSystemErrorText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_without_room_for_threads(), testing::ExitedWithCode(0),
              "<Resource temporarily unavailable \\(os error 11\\)>");
}
