// Warnings given once per run, however many students meet the same fault
// (a teacher's broken lint command): students run concurrently, so what was
// already said is shared by all of them.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace quorvel_runner::orchestrator {

class OnceWarnings {
 public:
  // Writes `line` as a standard error line unless a line under `key` was written before.
  void warn_once(const std::string& key, const std::string& line);

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
};

}  // namespace quorvel_runner::orchestrator
