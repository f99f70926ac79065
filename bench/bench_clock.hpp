// What the benchmarks measure against: a bare interpreter start, and the wall
// time per run of a piece of work.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// `python -c pass` started with posix_spawn and reaped, nothing else.
inline void run_bare(const std::string& python) {
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>("-c"), const_cast<char*>("pass"), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv, environ) != 0) std::abort();
  int status;
  waitpid(pid, &status, 0);
}

// Milliseconds per run, wall clock, with `threads` threads running `runs` each.
inline double per_run_ms(int threads, int runs, const std::function<void()>& one) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < runs; ++i) one();
    });
  for (auto& worker : workers) worker.join();
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (threads * runs);
}

}  // namespace bench
