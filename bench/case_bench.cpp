// Cost of function cases: one case through `execute_case` against a bare
// interpreter start (posix_spawn of `python -c pass`), and 200 cases of one
// specification in chain mode against per-case mode.
// Usage: case_bench [python] [runs]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_clock.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/chain.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = quorvel_core::models;
using quorvel_core::Json;
using namespace quorvel_runner::python;

void require_passed(const models::CaseResult& result) {
  if (result.status != models::TestStatus::Passed) {
    std::fprintf(stderr, "case %s did not pass: %s\n", result.case_name.c_str(),
                 result.failure ? result.failure->message.c_str() : "");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string python = argc > 1 ? argv[1] : "/usr/bin/python3";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 40;

  const fs::path dir = fs::temp_directory_path() / "quorvel_case_bench";
  fs::create_directories(dir);
  std::ofstream(dir / "main.py") << "def add(a, b):\n    return a + b\n";
  const std::vector<models::StudentFile> files = {{dir / "main.py", "python"}};

  const auto executor = PythonExecutor::create(python);
  models::TestSpec spec;
  spec.meta.file = "main.py";
  spec.meta.function = "add";
  std::vector<models::TestCase> cases;
  for (int i = 0; i < 200; ++i)
    cases.push_back({.name = fmt::format("c{}", i), .args = {Json(i), Json(1)}, .expect = Json(i + 1)});

  const double bare = bench::per_run_ms(1, runs, [&] { bench::run_bare(executor.python_path); });
  const double one_case =
      bench::per_run_ms(1, runs, [&] { require_passed(execute_case(executor, files, spec, cases[0], 10)); });
  std::printf("bare interpreter start      %8.2f ms\n", bare);
  std::printf("function case, execute_case %8.2f ms  (%.2fx bare)\n", one_case, one_case / bare);

  const double per_case = bench::per_run_ms(1, 1, [&] {
    for (const auto& test_case : cases) require_passed(execute_case(executor, files, spec, test_case, 10));
  });
  const double chain = bench::per_run_ms(1, 3, [&] {
    for (const auto& result : execute_chain(executor, files, spec, cases, 60)) require_passed(result);
  });
  std::printf("200 cases per-case mode     %8.1f ms\n", per_case);
  std::printf("200 cases chain mode        %8.1f ms  (per-case / chain = %.1fx)\n", chain, per_case / chain);

  fs::remove_all(dir);
}
