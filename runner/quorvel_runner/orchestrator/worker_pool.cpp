#include "quorvel_runner/orchestrator/worker_pool.hpp"

#include <sched.h>

#include <cerrno>

namespace quorvel_runner::orchestrator {

namespace detail {

void FinishLine::cross() {
  const std::lock_guard lock(mutex_);
  ++count_;
  crossed_.notify_one();
}

bool FinishLine::wait(std::size_t workers, const StopCheck& should_stop) {
  std::unique_lock lock(mutex_);
  const auto all_crossed = [&] { return count_ >= workers; };
  if (!should_stop) {
    crossed_.wait(lock, all_crossed);
    return true;
  }
  while (!crossed_.wait_for(lock, kStopCheckInterval, all_crossed)) {
    // Asked without the lock, so finishing workers never wait for it.
    lock.unlock();
    if (should_stop()) return false;
    lock.lock();
  }
  return true;
}

}  // namespace detail

std::size_t available_parallelism(std::size_t fallback) {
  // The set grows until it holds every processor the kernel knows of.
  for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (set == nullptr) return fallback;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, set);
    const int status = sched_getaffinity(0, size, set);
    const int count = status == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (status == 0) return count > 0 ? static_cast<std::size_t>(count) : fallback;
    if (error != EINVAL) return fallback;
  }
  return fallback;
}

}  // namespace quorvel_runner::orchestrator
