#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <limits>
#include <vector>

#include "child_test_support.hpp"
#include "quorvel_runner/orchestrator/descriptor_budget.hpp"
#include "quorvel_runner/process/run.hpp"

using namespace quorvel_runner::orchestrator;
namespace process = quorvel_runner::process;

namespace {

// Lowers the soft descriptor limit for the scope's life.
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const rlimit lowered{soft, saved_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~SoftFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  SoftFileLimit(const SoftFileLimit&) = delete;
  SoftFileLimit& operator=(const SoftFileLimit&) = delete;

 private:
  rlimit saved_{};
};

process::UniqueFd open_null() { return process::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

std::size_t free_now() {
  const auto room = descriptor_room();
  EXPECT_TRUE(room.has_value());
  return room ? room->free : 0;
}

// Opens descriptors until exactly `free` are left free, and keeps them.
std::vector<process::UniqueFd> leave_free(std::size_t free) {
  std::vector<process::UniqueFd> taken;
  while (free_now() > free) {
    taken.push_back(open_null());
    if (!taken.back()) break;
  }
  EXPECT_EQ(free_now(), free);
  return taken;
}

}  // namespace

TEST(DescriptorBudget, WorkersAreTheWholePeaksThatFitBesideTheReserve) {
  constexpr std::size_t one = kDescriptorsForOneWorker;
  constexpr std::size_t peak = kDescriptorsPerWorker;
  struct Case {
    std::size_t free;
    std::size_t workers;
  };
  for (const Case& c : {Case{0, 0}, Case{one - 1, 0}, Case{one, 1}, Case{one + peak - 1, 1}, Case{one + peak, 2},
                        // The common soft limit, nearly all free: 112 workers, not 128 processors' worth.
                        Case{1024, 112}}) {
    EXPECT_EQ(workers_within(c.free), c.workers) << c.free;
  }
  EXPECT_GT(workers_within(std::numeric_limits<std::size_t>::max()), std::size_t{1} << 32);
}

// Only numbers below the soft limit are room: a descriptor opened above it
// before it was lowered takes none, one below takes one, and with every
// number below it taken the room is none at all.
TEST(DescriptorBudget, RoomIsTheFreeNumbersBelowTheSoftLimit) {
  constexpr rlim_t limit = 64;
  const process::UniqueFd null = open_null();
  const process::UniqueFd above(::fcntl(null.get(), F_DUPFD_CLOEXEC, limit + 10));
  ASSERT_TRUE(above);
  const SoftFileLimit lowered(limit);
  const auto room = descriptor_room();
  ASSERT_TRUE(room.has_value());
  EXPECT_EQ(room->soft_limit, limit);
  EXPECT_LT(room->free, limit);

  std::vector<process::UniqueFd> taken;
  taken.push_back(open_null());
  EXPECT_EQ(free_now(), room->free - 1);
  while (taken.back()) taken.push_back(open_null());
  const auto none = descriptor_room();
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->free, 0u);
  EXPECT_EQ(too_few_descriptors_text(*none),
            "Too few free file descriptors to grade: the soft limit of 64 open files (ulimit -n) leaves 0 free, and "
            "one student at a time needs 17");
}

// The child that costs the most (input, both output streams and the result
// channel on pipes, as a harness has them) starts, runs and is reaped in
// exactly a worker's peak of free descriptors, and cannot start in one fewer.
TEST(DescriptorBudget, TheCostliestChildFitsInAWorkersPeakAndNotInOneFewer) {
  const process::Command harness_like{.program = "/bin/sh",
                                      .args = {"-c", "cat >&3; echo out; echo err >&2"},
                                      .input = process::Input::of("payload"),
                                      .own_process_group = true,
                                      .result_channel_limit = 1024};
  const SoftFileLimit lowered(64);
  {
    const auto taken = leave_free(kDescriptorsPerWorker);
    const auto outcome = process::run(harness_like, 10);
    const auto* exited = std::get_if<process::Exited>(&outcome);
    ASSERT_NE(exited, nullptr) << process::failure_error(outcome).value_or(std::error_code{}).message();
    EXPECT_TRUE(exited->status.success());
    EXPECT_EQ(exited->result_bytes, "payload");
    EXPECT_EQ(exited->stdout_bytes, "out\n");
    EXPECT_EQ(exited->stderr_bytes, "err\n");
    EXPECT_EQ(free_now(), kDescriptorsPerWorker);
  }
  {
    const auto taken = leave_free(kDescriptorsPerWorker - 1);
    const auto outcome = process::run(harness_like, 10);
    EXPECT_EQ(process::failure_error(outcome), std::error_code(EMFILE, std::system_category()));
  }
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}
