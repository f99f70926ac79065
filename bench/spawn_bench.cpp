// Cost of a sandboxed `python -c pass` through the executor against the same
// interpreter started bare (posix_spawn + waitpid), one at a time and eight
// at a time. Usage: spawn_bench [python] [runs per thread]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel_runner/python.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void run_bare(const std::string& python) {
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>("-c"), const_cast<char*>("pass"), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv, environ) != 0) std::abort();
  int status;
  waitpid(pid, &status, 0);
}

void run_sandboxed(const quorvel_runner::python::PythonExecutor& executor) {
  auto command = executor.sandboxed_cmd();
  command.args = {"-c", "pass"};
  const auto outcome = executor.spawn_with_timeout(command, 10);
  if (!std::holds_alternative<quorvel_runner::process::Exited>(outcome)) std::abort();
}

// Milliseconds per run, wall clock, with `threads` threads running `runs` each.
double per_run_ms(int threads, int runs, const std::function<void()>& one) {
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < runs; ++i) one();
    });
  for (auto& worker : workers) worker.join();
  const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
  return elapsed.count() / (threads * runs);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string python = argc > 1 ? argv[1] : "/usr/bin/python3";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 40;
  const auto executor = quorvel_runner::python::PythonExecutor::create(python);
  run_bare(python);  // warm the page cache
  for (int threads : {1, 8}) {
    const double bare = per_run_ms(threads, runs, [&] { run_bare(python); });
    const double sandboxed = per_run_ms(threads, runs, [&] { run_sandboxed(executor); });
    std::printf("%d thread(s): bare %.2f ms/run, sandboxed %.2f ms/run, ratio %.3f\n", threads, bare, sandboxed,
                sandboxed / bare);
  }
}
