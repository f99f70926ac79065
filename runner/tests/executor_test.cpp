/*
 * Tests PythonExecutor and the sandboxed child it starts. The tests cover how an interpreter name
 * is resolved along PATH, the fixed limits set by create, and the environment, resource limits,
 * process group and standard input the child sees. They also check that large output on both pipes
 * arrives whole, that timeouts kill and reap the child, that a forked grandchild does not hold the
 * run open, that spawn failures are reported, and that no descriptors or children leak. The last
 * test drives await_child_output, which judges a program's standard output against a TestCase. The
 * helpers build commands from sandboxed_cmd and unwrap the outcome.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "child_test_support.hpp"
#include "quorvel_runner/python.hpp"

namespace {

using namespace quorvel_runner;
using quorvel_core::models::CaseResult;
using quorvel_core::models::TestCase;
using quorvel_core::models::TestStatus;
using Clock = std::chrono::steady_clock;

// Uses QUORVEL_TEST_PYTHON when it is set and not empty, and /usr/bin/python3 otherwise.
python::PythonExecutor executor() { return python::PythonExecutor::create(quorvel_test::test_python()); }

// Keeps every sandbox setting from sandboxed_cmd and replaces only the arguments with `-c code`.
process::Command python_code(const python::PythonExecutor& ex, std::string code) {
  auto command = ex.sandboxed_cmd();
  command.args = {"-c", std::move(code)};
  return command;
}

// Any other outcome records a test failure and returns an empty Exited, so later checks fail on
// empty output instead of crashing on a bad variant access.
process::Exited collected(python::SpawnOutcome outcome) {
  EXPECT_TRUE(std::holds_alternative<process::Exited>(outcome)) << "outcome index " << outcome.index();
  auto* result = std::get_if<process::Exited>(&outcome);
  return result ? std::move(*result) : process::Exited{};
}

// Absolute paths, the empty string and names not found on PATH all come back unchanged; "sh"
// resolves to one of its two usual places.
TEST(ResolvePythonPath, AbsoluteNamesStayAndOthersAreSearchedOnThePath) {
  EXPECT_EQ(python::resolve_python_path("/no/such/python"), "/no/such/python");
  EXPECT_EQ(python::resolve_python_path(""), "");
  EXPECT_EQ(python::resolve_python_path("quorvel-no-such-interpreter"), "quorvel-no-such-interpreter");
  const std::string sh = python::resolve_python_path("sh");
  EXPECT_TRUE(sh == "/usr/bin/sh" || sh == "/bin/sh") << sh;
}

// Along the grading process's PATH, as `which` searches it: a file that
// cannot run and a folder of the name are passed over, and an empty entry
// is the working directory.
TEST(ResolvePythonPath, SearchPassesOverWhatCannotRun) {
  // Three candidates: folder/name is a directory, plain/name is an empty file with default
  // permissions, and real/name is a script made executable below.
  quorvel_test::ScratchDir dir;
  const std::string name = "quorvel-test-python";
  std::filesystem::create_directories(dir.path() / "folder" / name);
  std::filesystem::create_directories(dir.path() / "plain");
  std::filesystem::create_directories(dir.path() / "real");
  dir.write("plain/" + name, "");
  const auto runnable = dir.write("real/" + name, "#!/bin/sh\n");
  // owner_all gives read, write and execute to the owner alone, which makes real/name runnable.
  std::filesystem::permissions(runnable, std::filesystem::perms::owner_all);
  const char* saved = ::getenv("PATH");
  // PATH and the working directory are changed below and restored at the end of the test.
  const std::string original = saved ? saved : "";
  const auto original_directory = std::filesystem::current_path();

  // The trailing ':' leaves an empty last entry, which stands for the working directory.
  const std::string entries = (dir.path() / "plain").string() + ":" + (dir.path() / "folder").string() + ":";
  ::setenv("PATH", (entries + (dir.path() / "real").string()).c_str(), 1);
  // The plain file and the folder are passed over, and the search returns the runnable file's full
  // path under real.
  EXPECT_EQ(python::resolve_python_path(name), runnable.string());
  std::filesystem::current_path(dir.path() / "real");
  ::setenv("PATH", entries.c_str(), 1);
  // With real gone from PATH and the working directory set to it, the empty entry finds the file,
  // reported relative as "./name".
  EXPECT_EQ(python::resolve_python_path(name), "./" + name);

  std::filesystem::current_path(original_directory);
  // Restores PATH exactly, unsetting it when it had not been set before.
  if (saved) ::setenv("PATH", original.c_str(), 1);
  else ::unsetenv("PATH");
}

// The limits do not depend on the path given.
TEST(PythonExecutor, CreateKeepsTheFixedLimits) {
  const auto ex = python::PythonExecutor::create("/opt/py");
  EXPECT_EQ(ex.python_path, "/opt/py");
  EXPECT_EQ(ex.cpu_secs, 30u);
  EXPECT_EQ(ex.memory_mb, 512u);
  EXPECT_EQ(ex.file_size_mb, 10u);
  EXPECT_EQ(ex.max_open_files, 64u);
  EXPECT_EQ(ex.max_processes, 64u);
}

// LC_CTYPE is filtered out of the printed list; everything else must be exactly these three
// variables.
TEST(SandboxedRun, ChildSeesExactlyTheThreeVariables) {
  const auto ex = executor();
  const auto result = collected(ex.spawn_with_timeout(
      python_code(ex, "import os; print(sorted(k + '=' + v for k, v in os.environ.items() if k != 'LC_CTYPE'))"), 10));
  EXPECT_EQ(result.stdout_bytes,
            "['HOME=/tmp', 'PATH=/usr/bin:/usr/local/bin:/opt/homebrew/bin', 'PYTHONDONTWRITEBYTECODE=1']\n");
}

// The limits expressed in bytes are 10 MiB, which is 10 × 1048576 = 10485760 for FSIZE, and 512
// MiB, which is 536870912 for AS. Soft equal to hard means the child cannot raise any of them.
TEST(SandboxedRun, LimitsAreSetSoftEqualsHard) {
  const auto ex = executor();
  const auto result = collected(ex.spawn_with_timeout(
      python_code(ex,
                  "import resource as r\n"
                  "for n in ('CPU', 'FSIZE', 'NOFILE', 'NPROC', 'AS'):\n"
                  "    print(n, *r.getrlimit(getattr(r, 'RLIMIT_' + n)))"),
      10));
  EXPECT_EQ(result.stdout_bytes,
            "CPU 30 30\nFSIZE 10485760 10485760\nNOFILE 64 64\nNPROC 64 64\nAS 536870912 536870912\n");
}

// The child leads its own process group when getpgrp equals its pid, and standard input is
// /dev/null, so reading it gives ''.
TEST(SandboxedRun, OwnProcessGroupAndEmptyStandardInput) {
  const auto ex = executor();
  const auto result = collected(ex.spawn_with_timeout(
      python_code(ex,
                  "import os, sys\n"
                  "print(os.getpgrp() == os.getpid(), os.path.samestat(os.fstat(0), os.stat('/dev/null')),"
                  " repr(sys.stdin.read()))"),
      10));
  EXPECT_EQ(result.stdout_bytes, "True True ''\n");
}

// Up to the file-size limit (10 MiB) every byte arrives.
TEST(SandboxedRun, BigOutputOnBothPipesArrivesWhole) {
  const auto ex = executor();
  // Each block is 256 × 4096 bytes, which is 1 MiB, so nine per stream makes 9 MiB, under the 10
  // MiB limit. The writes alternate between the two streams, so both pipes must be drained while
  // the child runs.
  const auto result = collected(ex.spawn_with_timeout(
      python_code(ex,
                  "import sys\n"
                  "block = bytes(range(256)) * 4096\n"
                  "for _ in range(9):\n"
                  "    sys.stdout.buffer.write(block); sys.stderr.buffer.write(block[::-1])\n"),
      60));
  std::string block;
  for (int i = 0; i < 4096; ++i)
    for (int b = 0; b < 256; ++b) block += static_cast<char>(b);
  std::string reversed(block.rbegin(), block.rend());
  // Sizes are asserted first, so the offsets passed to compare below stay in range.
  ASSERT_EQ(result.stdout_bytes.size(), 9 * block.size());
  ASSERT_EQ(result.stderr_bytes.size(), 9 * block.size());
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(result.stdout_bytes.compare(i * block.size(), block.size(), block), 0) << i;
    ASSERT_EQ(result.stderr_bytes.compare(i * block.size(), block.size(), reversed), 0) << i;
  }
}

// A 1-second limit against a 30-second sleep: the outcome must be TimedOut well within 10 s, with
// no zombie left.
TEST(SandboxedRun, TimeoutKillsAndReaps) {
  const auto ex = executor();
  const auto start = Clock::now();
  const auto outcome = ex.spawn_with_timeout(python_code(ex, "import time\nprint('early', flush=True)\ntime.sleep(30)"), 1);
  EXPECT_TRUE(std::holds_alternative<process::TimedOut>(outcome));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

// The forked grandchild inherits the output pipes and sleeps for 30 s. The run must still return
// the parent's output in under 10 s.
TEST(SandboxedRun, ForkedSleeperDoesNotHoldTheRun) {
  const auto ex = executor();
  const auto start = Clock::now();
  const auto result = collected(ex.spawn_with_timeout(
      python_code(ex, "import os, time\nif os.fork() == 0:\n    time.sleep(30)\nelse:\n    print('parent done')"), 20));
  EXPECT_EQ(result.stdout_bytes, "parent done\n");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// A missing interpreter shows up as SpawnFailure carrying ENOENT, and await_child_output turns the
// same failure into an Error naming the path.
TEST(SandboxedRun, MissingInterpreterFailsToStart) {
  const auto ex = python::PythonExecutor::create("/no/such/python3");
  auto command = ex.sandboxed_cmd();
  command.args = {"-c", "pass"};
  const auto outcome = ex.spawn_with_timeout(command, 10);
  ASSERT_TRUE(std::holds_alternative<python::SpawnFailure>(outcome));
  EXPECT_EQ(std::get<python::SpawnFailure>(outcome).error.value(), ENOENT);

  const auto result = ex.await_child_output(command, TestCase{.name = "io"}, 10, Clock::now());
  EXPECT_EQ(result.status, TestStatus::Error);
  EXPECT_EQ(result.failure->message,
            "Failed to spawn python '/no/such/python3': No such file or directory (os error 2)");
}

// Thirty rounds of normal runs, zero-second timeouts, 1 MiB of unread input and failed spawns.
// Leaking even one descriptor or child per run would show in the checks at the end.
TEST(SandboxedRun, NoDescriptorOrChildLeftAfterManyRuns) {
  const auto ex = executor();
  const std::size_t fds_before = quorvel_test::open_fd_count();
  const auto missing = python::PythonExecutor::create("/no/such/python3");
  // 1 << 20 is 1 MiB of input, which is more than a pipe holds at once.
  const TestCase with_input{.name = "io", .stdin = std::string(1 << 20, 'x'), .expected_stdout = ""};
  for (int i = 0; i < 30; ++i) {
    (void)ex.spawn_with_timeout(python_code(ex, "print(1)"), 10);
    (void)ex.spawn_with_timeout(python_code(ex, "import time; time.sleep(5)"), 0);
    (void)ex.await_child_output(python_code(ex, "import time; time.sleep(5)"), with_input, 0, Clock::now());
    (void)missing.spawn_with_timeout(python_code(missing, "pass"), 10);
    (void)missing.await_child_output(python_code(missing, "pass"), with_input, 10, Clock::now());
  }
  EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

// One row of the standard-output table; the fields mirror ExpectedResult, with the program code
// and input added.
struct IoCase {
  std::string label;
  std::string code;
  std::optional<std::string> stdin_text;
  std::optional<std::string> expected_stdout;
  TestStatus status;
  std::optional<std::string> actual;
  std::optional<std::string> expected;
  std::optional<std::string> message;
  std::string details;
};

TEST(AwaitChildOutput, JudgesStandardOutput) {
  const auto ex = executor();
  quorvel_test::ScratchDir dir;
  // Copies standard input to standard output unchanged.
  const std::string echo = "import sys; sys.stdout.write(sys.stdin.read())";
  // Notes on the rows: print adds "\n", so "4" does not match and the details show both texts. A
  // nonzero exit after matching output still passes. The byte 0xff becomes U+FFFD, encoded as EF
  // BF BD. 4 MiB of input the program never reads does not block it. Endless output ends with an
  // Error at 10 MiB, before the 1 s limit.
  const std::vector<IoCase> cases = {
      {"echo", echo, "4\n", "4\n", TestStatus::Passed, "4\n", "4\n", std::nullopt, ""},
      {"no trimming", "print(4)", std::nullopt, "4", TestStatus::Failed, "4\n", "4", "stdout mismatch",
       "expected:\n4\nactual:\n4\n"},
      {"nothing expected", "pass", std::nullopt, std::nullopt, TestStatus::Passed, "", "", std::nullopt, ""},
      {"empty stdin is end of file", "import sys; print(repr(sys.stdin.read()))", "", "''\n", TestStatus::Passed,
       "''\n", "''\n", std::nullopt, ""},
      {"crash after output", "print('ok'); raise SystemExit(1)", std::nullopt, "ok\n", TestStatus::Passed, "ok\n",
       "ok\n", std::nullopt, ""},
      {"invalid utf-8", "import sys; sys.stdout.buffer.write(b'a\\xffb')", std::nullopt, "a\xEF\xBF\xBD" "b",
       TestStatus::Passed, "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b", std::nullopt, ""},
      {"input never read", "print('done')", std::string(4 * 1024 * 1024, 'x'), "done\n", TestStatus::Passed,
       "done\n", "done\n", std::nullopt, ""},
      {"timeout keeps expected", "import time; time.sleep(30)", std::nullopt, "x", TestStatus::Timeout,
       std::nullopt, "x", "Timed out after 1s", ""},
      {"timeout without expected", "import time; time.sleep(30)", std::nullopt, std::nullopt, TestStatus::Timeout,
       std::nullopt, std::nullopt, "Timed out after 1s", ""},
      // Ended at the limit, long before the time limit would end it.
      {"endless printing", "while True: print('x' * 999)", std::nullopt, "x", TestStatus::Error, std::nullopt,
       std::nullopt, "Output limit exceeded: more than 10 MiB on standard output", ""},
      {"endless errors", "import sys\nwhile True: sys.stderr.write('e' * 1000)", std::nullopt, "x", TestStatus::Error,
       std::nullopt, std::nullopt, "Output limit exceeded: more than 10 MiB on standard error", ""},
  };
  for (const IoCase& c : cases) {
    // The same file name is rewritten for each row.
    const auto program = dir.write("prog.py", c.code);
    auto command = ex.sandboxed_cmd();
    command.args = {program.string()};
    const TestCase test_case{.name = c.label, .stdin = c.stdin_text, .expected_stdout = c.expected_stdout};
    // The start is set 50 ms in the past, so elapsed_ms must count from the given start, not from
    // the call, and be at least 50.
    const auto start = Clock::now() - std::chrono::milliseconds(50);
    // With a time limit of 1 s, the timeout rows read "Timed out after 1s".
    const CaseResult result = ex.await_child_output(command, test_case, 1, start);
    EXPECT_EQ(result.case_name, c.label);
    EXPECT_EQ(result.status, c.status) << c.label;
    EXPECT_EQ(result.actual, c.actual) << c.label;
    EXPECT_EQ(result.expected, c.expected) << c.label;
    EXPECT_EQ(result.failure.has_value(), c.message.has_value()) << c.label;
    // Message and details are compared only when both sides have a failure; the line above already
    // catches a mismatch in whether one exists.
    if (result.failure && c.message) {
      EXPECT_EQ(result.failure->message, *c.message) << c.label;
      EXPECT_EQ(result.failure->details, c.details) << c.label;
    }
    ASSERT_TRUE(result.elapsed_ms.has_value());
    EXPECT_GE(*result.elapsed_ms, 50u) << c.label;
  }
}

}  // namespace
