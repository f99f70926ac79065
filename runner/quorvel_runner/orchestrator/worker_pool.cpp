#include "quorvel_runner/orchestrator/worker_pool.hpp"

#include <sched.h>

#include <cerrno>
#include <utility>

#include "quorvel_core/stderr_line.hpp"

namespace quorvel_runner::orchestrator {

namespace detail {

void FinishLine::cross() {
  const std::lock_guard lock(mutex_);
  ++count_;
  crossed_.notify_one();
}

void FinishLine::post(std::string line) {
  const std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  crossed_.notify_one();
}

bool FinishLine::wait(std::size_t workers, const StopCheck& should_stop) {
  std::unique_lock lock(mutex_);
  const auto worth_waking = [&] { return count_ >= workers || !lines_.empty(); };
  while (true) {
    if (should_stop) crossed_.wait_for(lock, kStopCheckInterval, worth_waking);
    else crossed_.wait(lock, worth_waking);
    const bool finished = count_ >= workers;
    const std::vector<std::string> lines = std::exchange(lines_, {});
    lock.unlock();
    // Asked without the lock, so finishing workers never wait for it, and
    // before any line is written. Ctrl-C reaches a teacher script in our
    // process group and us at once; by the time a worker saw the script end,
    // the signal was ours and handled as this thread woke up, so the check
    // stops the run and the failure the same signal caused is never written.
    if (should_stop && (!finished || !lines.empty()) && should_stop()) return false;
    for (const std::string& line : lines) quorvel_core::write_stderr_line(line);
    if (finished) return true;
    lock.lock();
  }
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
