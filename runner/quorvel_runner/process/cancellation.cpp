#include "quorvel_runner/process/cancellation.hpp"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "quorvel_runner/process/group_kill.hpp"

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
  std::vector<pid_t> groups;
  {
    const std::lock_guard lock(groups_mutex_);
    groups.swap(left_groups_);
  }
  if (!groups.empty()) kill_members_of(std::move(groups));
}

void Cancellation::end_group_when_cancelled(pid_t group) const {
  // The leader is reaped: a group with no member left has given up its
  // number, and nothing of it is kept.
  if (!group_has_members(group)) return;
  std::unique_lock lock(groups_mutex_);
  std::erase_if(left_groups_, [](pid_t kept) { return !group_has_members(kept); });
  // Asked under the lock: a cancellation that has not come yet takes the
  // group list after this one is added.
  if (cancelled()) {
    lock.unlock();
    kill_members_of({group});
    return;
  }
  if (std::ranges::find(left_groups_, group) == left_groups_.end()) left_groups_.push_back(group);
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
