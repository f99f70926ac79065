// Cost of function cases: one case through `execute_case` (the harness text
// on the command line, and its form compiled once) against a bare interpreter
// start (posix_spawn of `python -c pass`), taken in turn so that load changes
// hit all three alike; 200 cases of one specification in chain mode against
// per-case mode; and the per-case cost of a 10,000-case chain.
// Usage: case_bench [python] [runs]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <sys/resource.h>

#include "bench_clock.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/chain.hpp"
#include "quorvel_runner/harness_launch.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = quorvel_core::models;
using quorvel_core::Json;
using namespace quorvel_runner::python;

// Exits with status 1 at the first case that does not pass, so no printed timing ever includes a
// failed case; the message is empty when the result carries no failure.
void require_passed(const models::CaseResult& result) {
  if (result.status != models::TestStatus::Passed) {
    std::fprintf(stderr, "case %s did not pass: %s\n", result.case_name.c_str(),
                 result.failure ? result.failure->message.c_str() : "");
    std::exit(1);
  }
}

// User plus system time of child processes already reaped, in milliseconds; a child still running
// adds nothing until it is waited for.
double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and children's processor time of one run, added to the totals.
struct Cost {
  double wall_ms = 0;
  double cpu_ms = 0;
  // The difference of the children's processor time before and after one timed run is the cost of
  // the processes that run started and reaped; per_run_ms(1, 1, ...) times a single call on one
  // worker thread.
  void add(const std::function<void()>& one) {
    const double cpu = children_cpu_ms();
    wall_ms += bench::per_run_ms(1, 1, one);
    cpu_ms += children_cpu_ms() - cpu;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string python = argc > 1 ? argv[1] : "/usr/bin/python3";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 40;

  const fs::path dir = fs::temp_directory_path() / "quorvel_case_bench";
  fs::create_directories(dir);
  std::ofstream(dir / "main.py") << "def add(a, b):\n    return a + b\n";
  const std::vector<models::StudentFile> files = {{dir / "main.py", "python"}};

  const auto executor = PythonExecutor::create(python);
  // A second executor gets the compiled harness forms; an empty result means compilation failed,
  // and the benchmark stops before timing anything.
  auto compiled = PythonExecutor::create(python);
  compiled.compiled_harnesses = compile_harnesses(compiled);
  if (!compiled.compiled_harnesses) {
    std::fprintf(stderr, "the harnesses did not compile with %s\n", python.c_str());
    return 1;
  }
  models::TestSpec spec;
  spec.meta.file = "main.py";
  spec.meta.function = "add";
  // Case ci adds i and 1 and expects i + 1, e.g. c5 passes args 5 and 1 and expects 6.
  std::vector<models::TestCase> cases;
  for (int i = 0; i < 200; ++i)
    cases.push_back({.name = fmt::format("c{}", i), .args = {Json(i), Json(1)}, .expect = Json(i + 1)});

  Cost bare, text, code;
  // Each column divides a total by runs, and each ratio divides it by the bare total, e.g. 800 ms
  // of harness-text wall time against 400 ms bare prints 2.00.
  for (int i = 0; i < runs; ++i) {
    bare.add([&] { bench::run_bare(executor.python_path); });
    text.add([&] { require_passed(execute_case(executor, files, spec, cases[0], 10)); });
    code.add([&] { require_passed(execute_case(compiled, files, spec, cases[0], 10)); });
  }
  std::printf("                                 wall ms   x bare   child cpu ms   x bare\n");
  for (const auto& [label, cost] : {std::pair{"bare interpreter start", &bare},
                                    std::pair{"function case, harness text", &text},
                                    std::pair{"function case, compiled", &code}})
    std::printf("%-30s %9.2f %8.2f %14.2f %8.2f\n", label, cost->wall_ms / runs, cost->wall_ms / bare.wall_ms,
                cost->cpu_ms / runs, cost->cpu_ms / bare.cpu_ms);

  // One pass of all 200 cases, each through its own execute_case call with the harness text.
  const double per_case = bench::per_run_ms(1, 1, [&] {
    for (const auto& test_case : cases) require_passed(execute_case(executor, files, spec, test_case, 10));
  });
  // per_run_ms divides by its three runs, so this is the time of one 200-case chain, comparable to
  // per_case above.
  const double chain = bench::per_run_ms(1, 3, [&] {
    for (const auto& result : execute_chain(executor, files, spec, cases, 60)) require_passed(result);
  });
  std::printf("200 cases per-case mode     %8.1f ms\n", per_case);
  std::printf("200 cases chain mode        %8.1f ms  (per-case / chain = %.1fx)\n", chain, per_case / chain);

  std::vector<models::TestCase> many;
  for (int i = 0; i < 10000; ++i)
    many.push_back({.name = fmt::format("c{}", i), .args = {Json(i), Json(1)}, .expect = Json(i + 1)});
  // The compiled executor runs the 10,000-case chain; the printed per-case figure divides one
  // chain's time by 10,000.
  const double long_chain = bench::per_run_ms(1, 3, [&] {
    for (const auto& result : execute_chain(compiled, files, spec, many, 60)) require_passed(result);
  });
  std::printf("10,000-case chain           %8.1f ms  (%.3f ms per case)\n", long_chain, long_chain / 10000);

  // Deletes the scratch folder and the main.py written into it.
  fs::remove_all(dir);
}
