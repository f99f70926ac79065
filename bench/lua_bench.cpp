// Cost of a Lua evaluation with and without a stop check: a small check as
// the script checker runs it, and a loop of some ten million instructions,
// each without a stop check, then with one that reads an atomic flag as a
// run's cancellation does; taken in turn so that load changes hit both alike.
// Usage: lua_bench [runs]
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "bench_clock.hpp"
#include "quorvel_core/script/lua_engine.hpp"

namespace {

namespace script = quorvel_core::script;
using quorvel_core::Json;

void require_true(const std::expected<script::Value, std::string>& value) {
  if (!value || value->json != true) {
    std::fprintf(stderr, "evaluation failed: %s\n", value ? "not true" : value.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const Json result = 3, expected = 3, context = nullptr;
  const std::vector<script::Variable> variables{{"result", result}, {"expected", expected}, {"context", context}};
  const char* small = "result == expected";
  const char* loop = "local n = 0 for i = 1, 2500000 do n = n + i % 7 end return n > 0";

  std::atomic<bool> cancelled{false};
  const quorvel_core::StopCheck stop_check = [&cancelled] { return cancelled.load(std::memory_order_acquire); };
  const quorvel_core::StopCheck none;

  double small_ms[2] = {}, loop_ms[2] = {};
  for (int i = 0; i < runs; ++i) {
    for (int with = 0; with < 2; ++with) {
      const auto& check = with ? stop_check : none;
      small_ms[with] += bench::per_run_ms(1, 1000, [&] { require_true(script::evaluate(small, variables, check)); });
      loop_ms[with] += bench::per_run_ms(1, 1, [&] { require_true(script::evaluate(loop, variables, check)); });
    }
  }
  std::printf("                          no stop check   stop check   ratio\n");
  std::printf("small check (us)          %13.2f %12.2f %7.3f\n", small_ms[0] * 1000 / runs, small_ms[1] * 1000 / runs,
              small_ms[1] / small_ms[0]);
  std::printf("10M-instruction loop (ms) %13.2f %12.2f %7.3f\n", loop_ms[0] / runs, loop_ms[1] / runs,
              loop_ms[1] / loop_ms[0]);
}
