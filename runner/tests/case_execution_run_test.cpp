// Real sandboxed interpreters: input/output programs, the function harness
// and the case harness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_test_support.hpp"
#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/chain.hpp"
#include "quorvel_core/text/cut.hpp"

using quorvel_core::Json;
namespace models = quorvel_core::models;
using namespace quorvel_runner::python;

namespace {

// Each test gets a fresh scratch directory for the student files, plus one executor built from the
// test Python interpreter.
class CaseRun : public testing::Test {
 protected:
  // Writes the source into the scratch directory and returns a one-file submission tagged
  // "python", built from the value dir_.write returns.
  std::vector<models::StudentFile> student(const std::string& name, const std::string& source) {
    return {{dir_.write(name, source), "python"}};
  }

  // meta.file names the submission file to look for. Without a function the case runs as a program
  // fed stdin with its stdout compared; with one, that function is called.
  static models::TestSpec spec_for(std::optional<std::string> function) {
    models::TestSpec spec;
    spec.meta.file = "main.py";
    spec.meta.function = std::move(function);
    return spec;
  }

  quorvel_test::ScratchDir dir_;
  const PythonExecutor executor_ = PythonExecutor::create(quorvel_test::test_python());
};

// The program prints repr of all its input, so the stdin "21\n" yields "'21\\n'\n". The empty
// stdin of the "wrong" case yields "''\n", which the details show under "actual:".
TEST_F(CaseRun, InputOutputCases) {
  const auto files = student("12_main.py", "import sys\ndata = sys.stdin.read()\nprint(repr(data))\n");
  const auto spec = spec_for(std::nullopt);

  // The last argument is the time limit in seconds, as the timeout messages below show.
  const auto passed = execute_case(executor_, files, spec,
                                   {.name = "echo", .stdin = "21\n", .expected_stdout = "'21\\n'\n"}, 10);
  EXPECT_EQ(passed.status, models::TestStatus::Passed);
  EXPECT_EQ(passed.actual, "'21\\n'\n");

  const auto failed = execute_case(executor_, files, spec, {.name = "wrong", .stdin = "", .expected_stdout = "x"}, 10);
  EXPECT_EQ(failed.status, models::TestStatus::Failed);
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->message, "stdout mismatch");
  EXPECT_EQ(failed.failure->details, "expected:\nx\nactual:\n''\n");

  // Without `stdin` the program reads an empty input, never the grader's.
  const auto no_input = execute_case(executor_, files, spec, {.name = "none", .expected_stdout = "''\n"}, 10);
  EXPECT_EQ(no_input.status, models::TestStatus::Passed);
}

// A 30-second sleep under a 1-second limit ends as Timeout. Elapsed time is still recorded, at
// least 1000 ms, and the expected output is still reported.
TEST_F(CaseRun, InputOutputTimeout) {
  const auto files = student("main.py", "import time\ntime.sleep(30)\n");
  const auto result =
      execute_case(executor_, files, spec_for(std::nullopt), {.name = "slow", .expected_stdout = "1\n"}, 1);
  EXPECT_EQ(result.status, models::TestStatus::Timeout);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->message, "Timed out after 1s");
  EXPECT_EQ(result.expected, "1\n");
  EXPECT_GE(result.elapsed_ms, 1000u);
}

// Covers four function cases: a plain return value, an expected exception matched by its class
// name, printing that is ignored, and a result-looking line printed before exit.
TEST_F(CaseRun, FunctionCases) {
  const auto files = student("main.py",
                             "def add(a, b):\n    return a + b\n\n"
                             "def check(x):\n    if x < 0:\n        raise ValueError('negative')\n    return x\n\n"
                             "def chatty(x):\n    print('thinking')\n    return x\n\n"
                             "def quits(x):\n    print('{\"ok\": true, \"value\": 1}')\n    raise SystemExit\n");
  const auto add = execute_case(executor_, files, spec_for("add"),
                                {.name = "add", .args = {Json(2), Json(3)}, .expect = Json(5)}, 10);
  EXPECT_EQ(add.status, models::TestStatus::Passed) << (add.failure ? add.failure->message : "");
  EXPECT_EQ(add.actual, "5");
  EXPECT_EQ(add.expected, "5");

  const auto raised = execute_case(executor_, files, spec_for("check"),
                                   {.name = "neg", .args = {Json(-1)}, .expect_error = "ValueError"}, 10);
  // With expect_error, raising the named exception is a pass; actual shows "Class: message" and
  // expected shows the class followed by "(expected)".
  EXPECT_EQ(raised.status, models::TestStatus::Passed);
  EXPECT_EQ(raised.actual, "ValueError: negative");
  EXPECT_EQ(raised.expected, "ValueError (expected)");

  // What the function prints is dropped; its value alone is judged.
  const auto printed =
      execute_case(executor_, files, spec_for("chatty"), {.name = "talk", .args = {Json(1)}, .expect = Json(1)}, 10);
  EXPECT_EQ(printed.status, models::TestStatus::Passed) << (printed.failure ? printed.failure->message : "");
  EXPECT_EQ(printed.actual, "1");
  const auto printed_wrong =
      execute_case(executor_, files, spec_for("chatty"), {.name = "talk", .args = {Json(1)}, .expect = Json(2)}, 10);
  EXPECT_EQ(printed_wrong.status, models::TestStatus::Failed);
  ASSERT_TRUE(printed_wrong.failure);
  // A mismatch reports only the two values, in the form "expected X, got Y".
  EXPECT_EQ(printed_wrong.failure->message, "expected 2, got 1");

  // Printing a result and leaving without one is no result.
  const auto quit =
      execute_case(executor_, files, spec_for("quits"), {.name = "quit", .args = {Json(1)}, .expect = Json(1)}, 10);
  // The printed JSON line is not taken as the function's result, because the harness exited with
  // status 0 before writing one itself.
  EXPECT_EQ(quit.status, models::TestStatus::Error);
  ASSERT_TRUE(quit.failure);
  // Only the prefix is checked, since the rest is the parser's own error text.
  EXPECT_TRUE(quit.failure->message.starts_with("Failed to parse helper output: ")) << quit.failure->message;
  EXPECT_EQ(quit.failure->details, "The harness ended with exit status: 0 before writing its result.");
}

// Each ending is tried twice, once as a single case and once as the second case of a chain after a
// passing "good" case. Both times the details must say how the harness ended, followed by a cut
// tail of standard error when there is one.
TEST_F(CaseRun, HarnessThatWroteNoResultSaysHowItEnded) {
  struct Ending {
    const char* why;
    const char* body;         // of f(), which the case calls after a good case in a chain
    std::string details;      // what the details start with
    const char* stderr_ends;  // and end with, when anything
  };
  // Common opening of every expected details text.
  const std::string ended = "The harness ended with ";
  const Ending endings[] = {
      {"exit status", "raise SystemExit(3)", ended + "exit status: 3 before writing its result.", nullptr},
      // A chain has written its first element by then: status 0 and some output are no result either.
      {"exit status 0", "raise SystemExit", ended + "exit status: 0 before writing its result.", nullptr},
      {"signal", "posix.kill(posix.getpid(), 9)", ended + "signal: 9 (SIGKILL) before writing its result.",
       nullptr},
      // The interpreter prints the traceback, then ends itself by the signal.
      {"traceback", "raise KeyboardInterrupt('stop')",
       ended + "signal: 2 (SIGINT) before writing its result.\nStandard error:\nTraceback",
       "KeyboardInterrupt: stop\n"},
      // A flood on standard error: only its end is kept, marked as cut.
      {"long standard error", "sys.stderr.write('e' * 100000 + 'last words')\n    raise SystemExit(2)",
       ended + "exit status: 2 before writing its result.\nStandard error:\n" +
           quorvel_core::text::cut_marker(100010) + "eee",
       "last words"},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.why);
    // Builds a module with good() and an f() whose body is the ending. posix is taken from
    // sys.modules, and a body of several lines continues at the same four-space indent.
    const auto files = student("main.py", std::string("import sys\nposix = sys.modules['posix']\n"
                                                      "def good():\n    return 1\n"
                                                      "def f():\n    ") + ending.body + "\n");
    // An ASSERT inside this lambda returns only from the lambda, so the loop goes on to the next
    // check. Details are capped at 5000 bytes, which covers the 100010-byte standard error,
    // cut_marker(100010) followed by its tail.
    const auto check = [&](const models::CaseResult& result, const char* message) {
      EXPECT_EQ(result.status, models::TestStatus::Error);
      ASSERT_TRUE(result.failure);
      EXPECT_TRUE(result.failure->message.starts_with(message)) << result.failure->message;
      const std::string& details = result.failure->details;
      EXPECT_TRUE(details.starts_with(ending.details)) << details.substr(0, 300);
      if (ending.stderr_ends) EXPECT_TRUE(details.ends_with(ending.stderr_ends)) << details.substr(0, 300);
      else EXPECT_EQ(details, ending.details);
      EXPECT_LE(details.size(), 5000u);
    };
    check(execute_case(executor_, files, spec_for("f"), {.name = "f", .expect = Json(1)}, 10),
          "Failed to parse helper output: ");
    // The first case overrides the function with good; the second uses the spec's function, f.
    const std::vector<models::TestCase> cases = {{.name = "good", .expect = Json(1), .function = "good"},
                                                 {.name = "f", .expect = Json(1)}};
    // Every result of the chain carries the error, including the one for the case that had already
    // passed.
    for (const auto& result : execute_chain(executor_, files, spec_for("f"), cases, 10)) {
      check(result, "Failed to parse chain output: ");
      // The good case's element, written before the end, is no case's own value.
      EXPECT_EQ(result.actual, "") << result.case_name;
    }
  }
}

// Three failures before any result: a missing file (nothing runs, so elapsed is 0), an interpreter
// that cannot be spawned (its errno text is quoted), and an endless loop cut off at 1 second with
// no actual value.
TEST_F(CaseRun, FunctionCaseFailures) {
  const auto files = student("main.py", "def f():\n    while True:\n        pass\n");
  const models::TestCase test_case{.name = "f", .expect = Json(5)};

  const auto missing = execute_case(executor_, student("other.txt", ""), spec_for("f"), test_case, 10);
  EXPECT_EQ(missing.status, models::TestStatus::Error);
  EXPECT_EQ(missing.failure->message, "No file matching 'main.py' found in submission");
  EXPECT_EQ(missing.elapsed_ms, 0u);

  // Only python_path is set, pointing at a path that does not exist.
  const PythonExecutor broken{.python_path = "/no/such/python"};
  const auto unstartable = execute_case(broken, files, spec_for("f"), test_case, 10);
  EXPECT_EQ(unstartable.status, models::TestStatus::Error);
  EXPECT_EQ(unstartable.failure->message,
            "Failed to spawn python '/no/such/python': No such file or directory (os error 2)");

  const auto timed_out = execute_case(executor_, files, spec_for("f"), test_case, 1);
  EXPECT_EQ(timed_out.status, models::TestStatus::Timeout);
  EXPECT_EQ(timed_out.failure->message, "Timed out after 1s");
  EXPECT_EQ(timed_out.actual, std::nullopt);
  EXPECT_EQ(timed_out.expected, "5");
}

// Setup runs make($N) with N = 4, giving nums = [0, 1, 2, 3]. The sum is 6, so the first case
// passes. first returns 0 against an expected 1 and fails. first on [] raises the expected
// IndexError and passes.
TEST_F(CaseRun, ChainOfThreeCases) {
  const auto files = student("main.py",
                             "def make(n):\n    return list(range(n))\n\n"
                             "def total(xs):\n    return sum(xs)\n\n"
                             "def first(xs):\n    return xs[0]\n");
  auto spec = spec_for("total");
  spec.vars = {{"N", Json(4)}};
  // A "$" argument refers to a var or to a setup id.
  spec.setup = {{.id = "nums", .function = "make", .args = {Json("$N")}}};
  const std::vector<models::TestCase> cases = {
      {.name = "sum", .args = {Json("$nums")}, .expect = Json(6)},
      {.name = "first", .args = {Json("$nums")}, .expect = Json(1), .function = "first"},
      {.name = "empty", .args = {Json::array()}, .expect_error = "IndexError", .function = "first"},
  };
  const auto results = execute_chain(executor_, files, spec, cases, 10);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, models::TestStatus::Passed);
  EXPECT_EQ(results[0].actual, "6");
  EXPECT_EQ(results[1].status, models::TestStatus::Failed);
  EXPECT_EQ(results[1].actual, "0");
  EXPECT_EQ(results[1].failure->message, "expected 1, got 0");
  EXPECT_EQ(results[2].status, models::TestStatus::Passed);
  EXPECT_EQ(results[2].actual, "IndexError: list index out of range");
  // The chain runs as one process, so every case reports the same elapsed time.
  for (const auto& result : results) EXPECT_EQ(result.elapsed_ms, results[0].elapsed_ms);
}

// A failure of the whole chain (a missing file, a timeout, or a failing setup step) is reported on
// each of its cases.
TEST_F(CaseRun, ChainFailuresReachEveryCase) {
  const auto files = student("main.py", "def f():\n    while True:\n        pass\n");
  const std::vector<models::TestCase> cases = {{.name = "a", .expect = Json(1)}, {.name = "b"}};

  const auto missing = execute_chain(executor_, student("notes.txt", ""), spec_for("f"), cases, 10);
  ASSERT_EQ(missing.size(), 2u);
  for (const auto& result : missing) {
    EXPECT_EQ(result.failure->message, "No file matching 'main.py' found in submission");
    EXPECT_EQ(result.elapsed_ms, 0u);
  }

  const auto timed_out = execute_chain(executor_, files, spec_for("f"), cases, 1);
  ASSERT_EQ(timed_out.size(), 2u);
  EXPECT_EQ(timed_out[0].status, models::TestStatus::Timeout);
  EXPECT_EQ(timed_out[0].failure->message, "Chain timed out after 1s");
  EXPECT_EQ(timed_out[0].expected, "1");
  // Case b has no expect, so it has no expected text even on timeout.
  EXPECT_EQ(timed_out[1].expected, std::nullopt);

  auto failing_setup = spec_for("f");
  failing_setup.setup = {{.id = "boom", .function = "nothing_like_this"}};
  const auto setup = execute_chain(executor_, files, failing_setup, cases, 10);
  ASSERT_EQ(setup.size(), 2u);
  // The message names the setup id, then the exception the step raised.
  EXPECT_EQ(setup[1].failure->message, "Setup 'boom' failed: AttributeError: Function 'nothing_like_this' not found");
}

}  // namespace
