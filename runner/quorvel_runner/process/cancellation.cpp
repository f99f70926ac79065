#include "quorvel_runner/process/cancellation.hpp"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace quorvel_runner::process {

namespace {

thread_local const Cancellation* current = nullptr;

}  // namespace

std::expected<std::unique_ptr<Cancellation>, std::error_code> Cancellation::create() {
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return std::unique_ptr<Cancellation>(new Cancellation(UniqueFd(event)));
}

void Cancellation::cancel() {
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  // Nobody reads the counter, so it stays readable for every poll loop.
  const std::uint64_t one = 1;
  while (::write(event_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  std::vector<EndedLeader> leaders;
  {
    const std::lock_guard lock(groups_mutex_);
    leaders.swap(ended_leaders_);
  }
  for (const EndedLeader& leader : leaders) leader.kill_group();
}

void Cancellation::end_group_when_cancelled(EndedLeader leader) const {
  {
    // Asked under the lock: a cancellation that has not come yet takes the
    // group list after this one is added.
    const std::lock_guard lock(groups_mutex_);
    if (!cancelled()) {
      ended_leaders_.push_back(std::move(leader));
      return;
    }
  }
  leader.kill_group();
}

std::error_code cancelled_error() { return {ECANCELED, std::system_category()}; }

const Cancellation* current_cancellation() { return current; }

quorvel_core::StopCheck current_stop_check() {
  if (current == nullptr) return {};
  return [cancellation = current] { return cancellation->cancelled(); };
}

CancellationScope::CancellationScope(const Cancellation& cancellation) : previous_(current) {
  current = &cancellation;
}

CancellationScope::~CancellationScope() { current = previous_; }

}  // namespace quorvel_runner::process
