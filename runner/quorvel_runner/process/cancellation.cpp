#include "quorvel_runner/process/cancellation.hpp"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>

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

void Cancellation::end_group_when_cancelled(Child& child) const {
  std::unique_lock lock(groups_mutex_);
  // Looked at under the lock: a group seen empty cannot fill again, but one
  // handed over by another thread meanwhile may not have been seen yet.
  const std::vector<pid_t> groups = groups_with_members();
  std::optional<EndedLeader> leader = child.leave_group(groups);
  std::erase_if(ended_leaders_,
                [&](const EndedLeader& kept) { return !std::ranges::binary_search(groups, kept.pid()); });
  if (!leader) return;
  // Asked under the lock: a cancellation that has not come yet takes the
  // group list after this one is added.
  if (cancelled()) {
    lock.unlock();
    leader->kill_group();
    return;
  }
  if (ended_leaders_.size() >= most_kept_leaders) leader->reap();
  ended_leaders_.push_back(std::move(*leader));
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
