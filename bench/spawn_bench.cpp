// Cost of a sandboxed `python -c pass` through the executor against the same
// interpreter started bare (posix_spawn + waitpid), one at a time and eight
// at a time. Usage: spawn_bench [python] [runs per thread]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "bench_clock.hpp"
#include "quorvel_runner/python.hpp"

namespace {

using bench::per_run_ms;
using bench::run_bare;

void run_sandboxed(const quorvel_runner::python::PythonExecutor& executor) {
  auto command = executor.sandboxed_cmd();
  command.args = {"-c", "pass"};
  const auto outcome = executor.spawn_with_timeout(command, 10);
  if (!std::holds_alternative<quorvel_runner::process::Exited>(outcome)) std::abort();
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
