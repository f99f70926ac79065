#include "quorvel_runner/orchestrator/worker_pool.hpp"

#include <sched.h>

namespace quorvel_runner::orchestrator {

std::size_t available_parallelism(std::size_t fallback) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return fallback;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : fallback;
}

}  // namespace quorvel_runner::orchestrator
