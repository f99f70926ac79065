// Harness children started from the harness text itself and from its form
// compiled once per run: students see no difference, and neither the size
// of a chain nor that of an argument is bounded by the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_test_support.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/chain.hpp"
#include "quorvel_runner/harness_launch.hpp"

using quorvel_core::Json;
namespace models = quorvel_core::models;
using namespace quorvel_runner::python;

namespace {

// Fixture with two executors on the test interpreter: text_ is left as create makes it, while
// compiled_ gets compiled harnesses in the constructor, so each test runs the same student files
// through both launch paths.
class HarnessLaunch : public testing::Test {
 protected:
  // compile_harnesses needs the executor's interpreter, so it runs after compiled_ is built and
  // its result is stored back into compiled_.
  HarnessLaunch() { compiled_.compiled_harnesses = compile_harnesses(compiled_); }

  std::vector<models::StudentFile> student(const std::string& source) {
    // The file is named main.py to match the meta.file that spec_for sets.
    return {{dir_.write("main.py", source), "python"}};
  }

  static models::TestSpec spec_for(std::string function) {
    models::TestSpec spec;
    spec.meta.file = "main.py";
    spec.meta.function = std::move(function);
    return spec;
  }

  quorvel_test::ScratchDir dir_;
  const PythonExecutor text_ = PythonExecutor::create(quorvel_test::test_python());
  PythonExecutor compiled_ = PythonExecutor::create(quorvel_test::test_python());
};

TEST_F(HarnessLaunch, CompilesWithTheRunsInterpreterOnly) {
  ASSERT_NE(compiled_.compiled_harnesses, nullptr);
  EXPECT_FALSE(compiled_.compiled_harnesses->function_code.empty());
  EXPECT_FALSE(compiled_.compiled_harnesses->case_code.empty());
  // An interpreter path that does not exist gives null rather than throwing.
  EXPECT_EQ(compile_harnesses(PythonExecutor::create("/no/such/python3")), nullptr);
}

TEST_F(HarnessLaunch, StudentsSeeTheSameEitherWay) {
  const auto files = student(
      "import sys, traceback\n"
      "def inner():\n    raise ValueError('deep')\n"
      "def look():\n"
      "    try:\n        inner()\n    except ValueError:\n        trace = traceback.format_exc()\n"
      "    return [sys.argv, sys.modules['__main__'].__name__, trace, input(), sys.stdin.read()]\n");
  const models::TestCase look{.name = "look"};
  const auto from_text = execute_case(text_, files, spec_for("look"), look, 10);
  const auto from_code = execute_case(compiled_, files, spec_for("look"), look, 10);
  ASSERT_EQ(from_text.status, models::TestStatus::Failed);  // no expectation: compared with null
  ASSERT_TRUE(from_text.actual);
  // Both paths must produce the same serialised actual value.
  EXPECT_EQ(from_code.actual, from_text.actual);

  const Json seen = Json::parse(*from_text.actual);
  // argv is "-c" followed by the payload that function_payload builds for this case, so the
  // student code runs as an inline script.
  EXPECT_EQ(seen[0], Json::array({"-c", function_payload(files[0], spec_for("look"), look)}));
  EXPECT_EQ(seen[1], "__main__");
  const std::string trace = seen[2].get<std::string>();
  EXPECT_NE(trace.find("File \"" + files[0].path.string() + "\", line 3, in inner"), std::string::npos) << trace;
  EXPECT_EQ(seen[3], "0");
  EXPECT_EQ(seen[4], "");

  // A chain of one case must also match between the two paths.
  const auto chain_text = execute_chain(text_, files, spec_for("look"), {look}, 10);
  const auto chain_code = execute_chain(compiled_, files, spec_for("look"), {look}, 10);
  ASSERT_EQ(chain_text.size(), 1u);
  ASSERT_EQ(chain_code.size(), 1u);
  EXPECT_EQ(chain_code[0].actual, chain_text[0].actual);
}

TEST_F(HarnessLaunch, ChainOfTenThousandCasesAndMegabyteArgumentsRun) {
  const auto files = student("def twice(x):\n    return 2 * x\n");
  std::vector<models::TestCase> cases;
  // Case i passes i and expects 2 * i, so every result must be Passed.
  for (int i = 0; i < 10000; ++i)
    cases.push_back({.name = "c" + std::to_string(i), .args = {Json(i)}, .expect = Json(2 * i)});
  // The cast gives both pointers the same const type, so the braced list deduces one element type.
  for (const PythonExecutor* executor : {&text_, static_cast<const PythonExecutor*>(&compiled_)}) {
    const auto start = std::chrono::steady_clock::now();
    const auto results = execute_chain(*executor, files, spec_for("twice"), cases, 60);
    ASSERT_EQ(results.size(), cases.size());
    for (const auto& result : results)
      ASSERT_EQ(result.status, models::TestStatus::Passed)
          << result.case_name << ": " << (result.failure ? result.failure->message : "");
    // Ten thousand cases in one chain must finish within 30 seconds on each path.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // Sends 1 MiB in and expects 2 MiB back, for both executors.
    const std::string megabyte(1 << 20, 'a');
    const auto big = execute_case(*executor, files, spec_for("twice"),
                                  {.name = "big", .args = {Json(megabyte)}, .expect = Json(megabyte + megabyte)}, 30);
    EXPECT_EQ(big.status, models::TestStatus::Passed) << (big.failure ? big.failure->message : "");
  }
}

}  // namespace
