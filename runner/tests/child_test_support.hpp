// Shared by the child-process tests: the interpreter to run, scratch files,
// and checks that nothing leaked.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.hpp"

namespace quorvel_test {

inline std::string test_python() {
  const char* python = std::getenv("QUORVEL_TEST_PYTHON");
  return python && *python ? python : "/usr/bin/python3";
}

using test_support::ScratchDir;

inline std::size_t open_fd_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// True when this process has no child left to reap.
inline bool no_unreaped_children() {
  int status;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The state letter of a process (R, S, D, T, Z...); none once it is gone.
inline std::optional<char> process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

// A process that is gone or a zombie is no longer running.
inline bool process_running(pid_t pid) {
  const auto state = process_state(pid);
  return state && *state != 'Z' && *state != 'X';
}

// Polls until `pid` is no longer running; false when it still is after `limit`.
inline bool process_ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Processes still running (not zombies) with `argument` on their command line.
inline std::vector<pid_t> running_with_argument(const std::string& argument) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string word;
    bool matches = false;
    while (std::getline(cmdline, word, '\0')) matches = matches || word == argument;
    if (matches && process_running(std::stoi(name))) pids.push_back(std::stoi(name));
  }
  return pids;
}

}  // namespace quorvel_test
