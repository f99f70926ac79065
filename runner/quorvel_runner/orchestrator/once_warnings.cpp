/*
 * Keys are recorded under the lock, and the line is written after the lock is released.
 */
#include "quorvel_runner/orchestrator/once_warnings.hpp"

#include "quorvel_core/stderr_line.hpp"

namespace quorvel_runner::orchestrator {

void OnceWarnings::warn_once(const std::string& key, const std::string& line) {
  {
    const std::lock_guard lock(mutex_);
    if (!keys_.insert(key).second) return;
  }
  quorvel_core::write_stderr_line(line);
}

}  // namespace quorvel_runner::orchestrator
