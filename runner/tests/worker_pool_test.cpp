#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "quorvel_runner/orchestrator/worker_pool.hpp"

using namespace quorvel_runner::orchestrator;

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

TEST(WorkerPool, NeverRunsMoreJobsAtOnceThanWorkers) {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::vector<Job<int>> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.push_back([&]() -> int {
      const int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --running;
      return 0;
    });
  }
  auto slots = run_jobs(std::move(jobs), 2);
  ASSERT_TRUE(slots.has_value());
  EXPECT_EQ(slots->size(), 5u);
  EXPECT_LE(peak.load(), 2);
}

TEST(WorkerPool, NoJobsStartsNothing) {
  auto slots = run_jobs<int>({}, 8);
  ASSERT_TRUE(slots.has_value());
  EXPECT_TRUE(slots->empty());
  EXPECT_GE(available_parallelism(), 1u);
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
  std::fprintf(stderr, "<%s>\n", slots ? "started" : slots.error().c_str());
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
