#include <gtest/gtest.h>
#include <pthread.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "child_test_support.hpp"
#include "quorvel_runner/process/run.hpp"
#include "quorvel_runner/process/spawn.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace {

using namespace quorvel_runner::process;
using quorvel_test::test_python;
using Clock = std::chrono::steady_clock;

Command python_command(std::string code) {
  return Command{.program = test_python(), .args = {"-c", std::move(code)}};
}

Exited exited(RunOutcome outcome) {
  EXPECT_TRUE(std::holds_alternative<Exited>(outcome)) << "outcome index " << outcome.index();
  auto* result = std::get_if<Exited>(&outcome);
  return result ? std::move(*result) : Exited{};
}

TEST(ProcessStart, FailuresAreReportedAsStartErrors) {
  quorvel_test::ScratchDir dir;
  const auto not_executable = dir.write("plain.txt", "data");
  struct Case {
    std::string program;
    int error;
  };
  for (const Case& c : {Case{"/nonexistent/python3", ENOENT}, Case{"", ENOENT},
                        Case{"quorvel-no-such-program", ENOENT}, Case{not_executable.string(), EACCES}}) {
    const auto outcome = run(Command{.program = c.program}, 5);
    const auto* failed = std::get_if<StartFailed>(&outcome);
    ASSERT_NE(failed, nullptr) << c.program;
    EXPECT_EQ(failed->error.value(), c.error) << c.program;
  }
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

TEST(ProcessStart, BareNameIsSearchedOnTheChildsPath) {
  Command command{.program = "env", .environment = Environment{{"PATH", "/nowhere:/usr/bin:/bin"}, {"A", "1"}}};
  const Exited result = exited(run(command, 10));
  EXPECT_EQ(result.stdout_bytes, "PATH=/nowhere:/usr/bin:/bin\nA=1\n");

  command.environment = Environment{{"PATH", "/nowhere"}};
  EXPECT_TRUE(std::holds_alternative<StartFailed>(run(command, 10)));
}

TEST(ProcessStart, InheritedEnvironmentReachesTheChild) {
  ::setenv("QUORVEL_PROCESS_TEST", "inherited value", 1);
  const Exited result = exited(run(python_command("import os; print(os.environ['QUORVEL_PROCESS_TEST'])"), 10));
  ::unsetenv("QUORVEL_PROCESS_TEST");
  EXPECT_EQ(result.stdout_bytes, "inherited value\n");
}

TEST(ProcessStart, OnlyTheStandardStreamsReachTheChild) {
  // Opened without O_CLOEXEC, as a plain file stream does.
  const int stray = ::open("/dev/zero", O_RDONLY);
  ASSERT_GT(stray, 2);
  const Exited result = exited(run(python_command("import os\n"
                                                  "try:\n"
                                                  "    os.fstat(" + std::to_string(stray) + ")\n"
                                                  "    print('leaked')\n"
                                                  "except OSError:\n"
                                                  "    print('closed')\n"),
                                   10));
  ::close(stray);
  EXPECT_EQ(result.stdout_bytes, "closed\n");
}

TEST(ProcessExit, StatusTexts) {
  struct Case {
    std::string script;
    std::string text;
    bool success;
  };
  for (const Case& c : {Case{"exit 0", "exit status: 0", true}, Case{"exit 3", "exit status: 3", false},
                        Case{"kill -9 $$", "signal: 9 (SIGKILL)", false}}) {
    const Exited result = exited(run(Command{.program = "/bin/sh", .args = {"-c", c.script}}, 10));
    EXPECT_EQ(result.status.text(), c.text);
    EXPECT_EQ(result.status.success(), c.success);
  }
}

TEST(ProcessInput, NullInputReadsAsEmpty) {
  Command command = python_command(
      "import os, sys; print(os.path.samestat(os.fstat(0), os.stat('/dev/null')), repr(sys.stdin.read()))");
  EXPECT_EQ(exited(run(command, 10)).stdout_bytes, "True ''\n");
}

TEST(ProcessInput, BytesAreWrittenWhileOutputIsDrained) {
  // Far more than both pipes hold: writing and reading must interleave.
  std::string input(24 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 131 % 251);
  Command command{.program = "/bin/cat", .input = Input::of(input)};
  const Exited result = exited(run(command, 60));
  EXPECT_TRUE(result.stdout_bytes == input) << "got " << result.stdout_bytes.size() << " bytes";
}

TEST(ProcessInput, ProgramThatNeverReadsItsInputDoesNotStallOrKillUs) {
  for (const std::string code : {"print('done')", "import os; os.close(0); print('done')"}) {
    Command command = python_command(code);
    command.input = Input::of(std::string(8 * 1024 * 1024, 'x'));
    const Exited result = exited(run(command, 30));
    EXPECT_EQ(result.stdout_bytes, "done\n");
  }
  // The EPIPE's SIGPIPE was neither delivered nor left pending or blocked.
  sigset_t pending, mask;
  sigpending(&pending);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

TEST(ProcessDeadline, ChildPastTheDeadlineIsKilledAndReaped) {
  const auto start = Clock::now();
  const auto outcome = run(Command{.program = "/bin/sleep", .args = {"30"}}, 1);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(std::holds_alternative<TimedOut>(outcome));
  EXPECT_GE(std::get<TimedOut>(outcome).at - start, std::chrono::seconds(1));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_TRUE(quorvel_test::no_unreaped_children());

  EXPECT_TRUE(std::holds_alternative<TimedOut>(run(Command{.program = "/bin/sleep", .args = {"30"}}, 0)));
}

TEST(ProcessDeadline, LimitTooFarAwayMeansNone) {
  const Exited result = exited(run(Command{.program = "/bin/echo", .args = {"x"}}, UINT64_MAX));
  EXPECT_EQ(result.stdout_bytes, "x\n");
}

TEST(ProcessGroup, GrandchildHoldingThePipesIsKilledWhenTheChildExits) {
  Command command{.program = "/bin/sh", .args = {"-c", "sleep 30 & echo $!"}, .own_process_group = true};
  const auto start = Clock::now();
  const Exited result = exited(run(command, 20));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  ASSERT_FALSE(result.stdout_bytes.empty());
  const pid_t grandchild = std::stoi(result.stdout_bytes);
  EXPECT_TRUE(quorvel_test::process_ends_within(grandchild, std::chrono::milliseconds(2000)));
}

// What a child leaves running that holds its pipes (a helper started by a
// teacher's command) no longer holds the run once the child has ended: what
// the pipes hold is taken and the helper runs on, even without a time limit.
TEST(ProcessGroup, ProcessLeftHoldingThePipesDoesNotHoldTheRun) {
  struct Case {
    const char* name;
    bool helper_session;  // the helper is in a session of its own, out of reach of the child's group
    bool own_process_group;
    bool end_group_at_exit;
  };
  const Case cases[] = {
      {"in our group", false, false, true},
      {"in a session of its own", true, true, true},
      {"in the child's group, kept at exit", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Popen returns once the helper runs its program, in its own session when asked.
    Command command = python_command(std::string("import subprocess\n"
                                                 "print(subprocess.Popen(['sleep', '60'], start_new_session=") +
                                     (c.helper_session ? "True" : "False") + ").pid)");
    command.own_process_group = c.own_process_group;
    command.end_group_at_exit = c.end_group_at_exit;
    const auto start = Clock::now();
    const Exited result = exited(run(command, std::nullopt));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(result.status.success());
    ASSERT_FALSE(result.stdout_bytes.empty());
    const pid_t helper = std::stoi(result.stdout_bytes);
    EXPECT_TRUE(quorvel_test::process_running(helper));
    ::kill(helper, SIGKILL);
  }
}

// A child never outlives the thread that started it, so none outlives the
// grading process however that ends: here the thread ends without reaping.
TEST(ProcessGroup, ChildIsKilledWhenItsStartingThreadEnds) {
  std::optional<Child> child;
  std::thread starter([&] {
    auto started = spawn(Command{.program = "/bin/sleep", .args = {"60"}});
    if (started) child.emplace(std::move(*started));
  });
  starter.join();
  ASSERT_TRUE(child.has_value());
  pollfd exit_watch{child->pidfd(), POLLIN, 0};
  ASSERT_EQ(::poll(&exit_watch, 1, 5000), 1) << "the child outlived its thread";
  const auto status = child->reap();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal(), SIGKILL) << status->text();
}

TEST(ProcessGroup, GroupIsKilledAtTheDeadline) {
  quorvel_test::ScratchDir dir;
  const auto pid_file = dir.path() / "pid";
  Command command{.program = "/bin/sh",
                  .args = {"-c", "sleep 30 & echo $! > " + pid_file.string() + "; wait"},
                  .own_process_group = true};
  ASSERT_TRUE(std::holds_alternative<TimedOut>(run(command, 1)));
  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  ASSERT_TRUE(in >> grandchild);
  EXPECT_TRUE(quorvel_test::process_ends_within(grandchild, std::chrono::milliseconds(2000)));
}

TEST(ProcessOutput, ResultChannelIsDescriptorThreeAndKeptApart) {
  const int stray = ::open("/dev/zero", O_RDONLY);
  ASSERT_GT(stray, 2);
  auto command = python_command("import os, sys\n"
                                "os.write(3, b'result')\n"
                                "print('printed')\n"
                                "try:\n"
                                "    os.fstat(" + std::to_string(stray) + ")\n"
                                "    sys.stderr.write('leaked')\n"
                                "except OSError:\n"
                                "    pass\n");
  command.result_channel_limit = 100;
  const Exited result = exited(run(command, 10));
  ::close(stray);
  EXPECT_EQ(result.result_bytes, "result");
  EXPECT_EQ(result.stdout_bytes, "printed\n");
  EXPECT_EQ(result.stderr_bytes, "");

  // Without a result channel, descriptor 3 is closed like every other.
  const Exited without = exited(run(python_command("import os\ntry:\n    os.fstat(3)\n    print('open')\n"
                                                   "except OSError:\n    print('closed')\n"),
                                    10));
  EXPECT_EQ(without.stdout_bytes, "closed\n");
}

TEST(ProcessOutput, UnkeptStandardErrorKeepsOnlyItsTail) {
  struct Case {
    std::size_t written;
    std::size_t tail;
    std::size_t kept;
  };
  // Around the trim points: one read (64 KiB) and twice the tail.
  const Case cases[] = {{0, 100, 0},          {99, 100, 99},         {100, 100, 100}, {201, 100, 100},
                        {3 << 20, 4096, 4096}, {70000, 65536, 65536}, {5000, 0, 0}};
  for (const bool files : {false, true})
  for (const Case& c : cases) {
    // Numbered lines, so that a tail from the wrong place cannot match.
    auto command = python_command("import sys\ntext = ''.join('%07d\\n' % i for i in range(" +
                                  std::to_string(c.written / 8 + 1) + "))[:" + std::to_string(c.written) +
                                  "]\nfor at in range(0, len(text), 1000): sys.stderr.write(text[at:at + 1000])\n");
    command.keep_stderr = false;
    command.stderr_tail = c.tail;
    command.output_to_files = files;
    const Exited result = exited(run(command, 30));
    std::string text;
    for (std::size_t i = 0; text.size() < c.written; ++i) text += fmt::format("{:07}\n", i);
    text.resize(c.written);
    EXPECT_EQ(result.stderr_size, c.written);
    EXPECT_TRUE(result.stderr_bytes == text.substr(c.written - c.kept))
        << c.written << " " << c.tail << (files ? " in a file: " : ": ") << result.stderr_bytes.size();
  }
}

TEST(ProcessOutput, StreamPastItsLimitEndsTheRunAtOnce) {
  constexpr std::uint64_t limit = 1 << 20;
  struct Case {
    std::string code;
    Stream stream;
  };
  const std::vector<Case> cases = {
      {"import sys\nwhile True: sys.stdout.write('o' * 4096)", Stream::StandardOutput},
      {"import sys\nwhile True: sys.stderr.write('e' * 4096)", Stream::StandardError},
      {"import os\nwhile True: os.write(3, b'r' * 4096)", Stream::ResultChannel},
      // A grandchild floods while the child sleeps: the whole group goes.
      {"import os, time\nif os.fork() == 0:\n    while True: os.write(1, b'g' * 4096)\ntime.sleep(60)",
       Stream::StandardOutput},
  };
  for (const bool files : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(files ? "output files" : "pipes");
    auto command = python_command(c.code);
    command.own_process_group = true;
    command.output_to_files = files;
    command.output_limit = limit;
    command.result_channel_limit = limit;
    const auto start = Clock::now();
    const RunOutcome outcome = run(command, 60);
    const auto* exceeded = std::get_if<OutputLimitExceeded>(&outcome);
    ASSERT_NE(exceeded, nullptr) << c.code << " outcome index " << outcome.index();
    EXPECT_EQ(exceeded->stream, c.stream) << c.code;
    EXPECT_EQ(exceeded->limit, limit);
    EXPECT_LE(exceeded->stdout_bytes.size(), limit + 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << c.code;
  }
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
  EXPECT_EQ(output_limit_text({Stream::StandardOutput, 10 << 20, {}}),
            "Output limit exceeded: more than 10 MiB on standard output");
  EXPECT_EQ(output_limit_text({Stream::ResultChannel, 1000, {}}),
            "Output limit exceeded: more than 1000 bytes on the result channel");

  // Exactly the limit is still a finished run with all of it; one byte more
  // is not, even when written just before the end.
  for (const bool files : {false, true}) {
    auto exact = python_command("import sys\nsys.stdout.write('x' * " + std::to_string(limit) + ")");
    exact.output_limit = limit;
    exact.output_to_files = files;
    EXPECT_EQ(exited(run(exact, 30)).stdout_bytes.size(), limit);
    auto over = python_command("import sys\nsys.stderr.write('x' * " + std::to_string(limit + 1) + ")");
    over.output_limit = limit;
    over.output_to_files = files;
    const RunOutcome outcome = run(over, 30);
    ASSERT_TRUE(std::holds_alternative<OutputLimitExceeded>(outcome)) << "outcome index " << outcome.index();
    EXPECT_EQ(std::get<OutputLimitExceeded>(outcome).stream, Stream::StandardError);
  }
}

// Output files need no reader: a helper the child leaves writes on into them
// once the run is over, far more than a pipe holds, without stalling or
// failing, while the run has let go of them. The output is what they held at
// the child's end.
TEST(ProcessOutput, OutputFilesTakeWhatTheChildWroteByItsEnd) {
  quorvel_test::ScratchDir dir;
  const auto go = dir.path() / "go";
  const auto marker = dir.path() / "helper wrote";
  const std::string helper =
      "import os, sys, time\n"
      "while not os.path.exists(sys.argv[1]): time.sleep(0.001)\n"
      "for fd in (1, 2):\n"
      "    for _ in range(32): os.write(fd, b'0' * 65536)\n"
      "open(sys.argv[2], 'w').close()\n";
  Command command = python_command("import subprocess, sys\n"
                                   "sys.stdout.write('1'); sys.stderr.write('e'); sys.stdout.flush(); sys.stderr.flush()\n"
                                   "subprocess.Popen([sys.executable, '-c'] + sys.argv[1:], start_new_session=True)\n");
  command.args.insert(command.args.end(), {helper, go.string(), marker.string()});
  command.output_to_files = true;
  const std::size_t fds_before = quorvel_test::open_fd_count();
  for (int i = 0; i < 5; ++i) {
    std::filesystem::remove(go);
    std::filesystem::remove(marker);
    const Exited result = exited(run(command, 30));
    EXPECT_EQ(result.stdout_bytes, "1");
    EXPECT_EQ(result.stderr_bytes, "e");
    EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
    std::ofstream(go).close();
    for (int tries = 0; tries < 1000 && !std::filesystem::exists(marker); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the helper's writes failed or stalled";
  }
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

TEST(ProcessOutput, ClosedOutputPipesDoNotEndTheWait) {
  const Exited result = exited(run(python_command("import os, time; os.close(1); os.close(2); time.sleep(0.3)"), 10));
  EXPECT_TRUE(result.status.success());
  EXPECT_TRUE(result.stdout_bytes.empty());
}

TEST(ProcessDeadline, ChildThatClosesItsOutputButRunsOnTimesOut) {
  const auto start = Clock::now();
  const auto outcome =
      run(python_command("import os, time; os.close(1); os.close(2); time.sleep(30)"), 1);
  EXPECT_TRUE(std::holds_alternative<TimedOut>(outcome)) << "outcome index " << outcome.index();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

// Signals delivered to the waiting thread: a handler without SA_RESTART
// interrupts poll, waitpid, read and write.
class InterruptedWait : public testing::Test {
 protected:
  static inline std::atomic<int> nap_ms{0};
  static void handler(int) {
    const int ms = nap_ms.load();
    const timespec nap{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&nap, nullptr);
  }
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  void TearDown() override { ::sigaction(SIGUSR1, &previous_, nullptr); }
  struct sigaction previous_ {};
};

TEST_F(InterruptedWait, SignalStormChangesNothing) {
  nap_ms = 0;
  const pthread_t waiter = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread storm([&] {
    while (!done) {
      ::pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const std::string input(4 * 1024 * 1024, 'q');
  Command command = python_command(
      "import sys, time\n"
      "data = sys.stdin.buffer.read()\n"
      "time.sleep(0.2)\n"
      "sys.stdout.buffer.write(data); sys.stderr.buffer.write(data[:100000])\n");
  command.input = Input::of(input);
  const auto outcome = run(command, 30);
  done = true;
  storm.join();
  const Exited result = exited(outcome);
  EXPECT_TRUE(result.stdout_bytes == input) << result.stdout_bytes.size();
  EXPECT_EQ(result.stderr_bytes.size(), 100000u) << result.stderr_bytes.substr(0, 2000);
  EXPECT_TRUE(result.status.success()) << result.status.text();
}

TEST_F(InterruptedWait, ExitSeenAfterTheDeadlineKeepsAllOutput) {
  // The child finishes well within its limit, but the waiting thread is held
  // up past the deadline: what the child wrote must still arrive whole, from
  // a pipe enlarged so that it holds far more than one read takes.
  nap_ms = 1500;
  const pthread_t waiter = ::pthread_self();
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::pthread_kill(waiter, SIGUSR1);
  });
  const auto outcome = run(python_command("import fcntl, sys, time\n"
                                          "for fd in (1, 2): fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 1 << 20)\n"
                                          "time.sleep(0.5)\n"
                                          "sys.stdout.write('o' * 1000000); sys.stderr.write('e' * 1000000)\n"),
                           1);
  late.join();
  const Exited result = exited(outcome);
  EXPECT_EQ(result.stdout_bytes.size(), 1000000u);
  EXPECT_EQ(result.stderr_bytes.size(), 1000000u);
}

// Whether the kernel keeps the exit status of a reaped child for its process
// descriptor (Linux 6.15 on).
bool kernel_keeps_exit_statuses() {
  auto child = spawn(Command{.program = "/bin/sh", .args = {"-c", "exit 3"}});
  return child && child->reap() && recorded_exit_status(child->pidfd()).has_value();
}

// A host that waits for any child, as a SIGCHLD handler or a reaping thread
// does, or that ignores SIGCHLD so that the kernel reaps every child, races
// every run for its child's exit status. The output is kept whoever wins, the
// group is still killed when the child ends, and the status is the real one,
// or on a kernel that keeps none said to be unknown.
TEST(HostReaper, ChildReapedBySomeoneElseKeepsItsOutputAndStatus) {
  const bool exact = kernel_keeps_exit_statuses();
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGCHLD ignored" : "a thread waiting for any child");
    struct sigaction disposition {}, before {};
    disposition.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    ::sigaction(SIGCHLD, &disposition, &before);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread host([&] {
      while (!ignored && !done) {
        int status;
        if (::waitpid(-1, &status, WNOHANG) > 0) ++taken;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    int unknown = 0;
    for (int i = 0; i < 200 && (taken == 0 || i < 40); ++i) {
      Command command{.program = "/bin/sh",
                      .args = {"-c", "sleep 30 & echo out; echo err >&2; exit 3"},
                      .own_process_group = true};
      const auto start = Clock::now();
      const Exited result = exited(run(command, 20));
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the leftover sleep held the pipes";
      EXPECT_EQ(result.stdout_bytes, "out\n");
      EXPECT_EQ(result.stderr_bytes, "err\n");
      EXPECT_FALSE(result.status.success());
      if (result.status.known) {
        EXPECT_EQ(result.status.code(), 3);
      } else {
        ++unknown;
        EXPECT_EQ(result.status.text(), "exit status unknown (reaped outside the engine)");
      }
      if (ignored) ++taken;
    }
    done = true;
    host.join();
    ::sigaction(SIGCHLD, &before, nullptr);
    EXPECT_GT(taken.load(), 0) << "the host never won the race";
    if (exact) {
      EXPECT_EQ(unknown, 0);
    }
  }
}

// A host thread that blocks waiting for any child takes most children the
// moment they end, some while the kernel is still releasing them; on a kernel
// that keeps exit statuses each one is still known, none lost in that moment.
TEST(HostReaper, StatusTakenWhileTheKernelReleasesTheChildIsKept) {
  if (!kernel_keeps_exit_statuses()) GTEST_SKIP() << "this kernel keeps no exit status for process descriptors";
  std::atomic<bool> done{false};
  std::atomic<int> taken{0};
  std::thread host([&] {
    while (!done) {
      int status;
      if (::waitpid(-1, &status, 0) > 0) ++taken;
      else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int unknown = 0, wrong = 0;
  // About one in a hundred children taken by the host is taken in that moment.
  for (int i = 0; i < 8000 && taken < 300; ++i) {
    const Exited result = exited(run(Command{.program = "/bin/false"}, 10));
    if (!result.status.known) ++unknown;
    else if (result.status.code() != 1) ++wrong;
  }
  done = true;
  host.join();
  EXPECT_GT(taken.load(), 0) << "the host never won the race";
  EXPECT_EQ(unknown, 0) << "of " << taken.load() << " taken by the host";
  EXPECT_EQ(wrong, 0);
}

TEST(ProcessResources, NoDescriptorOrChildLeftAfterManyRuns) {
  const std::size_t fds_before = quorvel_test::open_fd_count();
  for (int i = 0; i < 60; ++i) {
    (void)run(Command{.program = "/bin/echo", .args = {"x"}}, 10);
    (void)run(Command{.program = "/bin/cat", .input = Input::of("abc")}, 10);
    (void)run(Command{.program = "/bin/sleep", .args = {"5"}, .own_process_group = true}, 0);
    (void)run(Command{.program = "/nonexistent"}, 10);
    (void)run(Command{.program = "/nonexistent", .input = Input::of("abc"), .own_process_group = true}, 10);
    // Time-outs with input still unwritten and output still flowing.
    (void)run(Command{.program = "/bin/sleep", .args = {"5"}, .input = Input::of(std::string(1 << 20, 'x'))}, 0);
    (void)run(Command{.program = "/usr/bin/yes", .own_process_group = true}, 0);
    (void)run(Command{.program = "/usr/bin/yes", .own_process_group = true, .output_to_files = true}, 0);
    (void)run(Command{.program = "/bin/echo", .args = {"x"}, .output_to_files = true}, 10);
  }
  EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
}

TEST(ProcessConcurrency, ParallelRunsKeepTheirOwnOutput) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &outputs] {
      for (int i = 0; i < 10; ++i) {
        const auto outcome = run(Command{.program = "/bin/cat", .input = Input::of(std::to_string(t))}, 10);
        if (const auto* result = std::get_if<Exited>(&outcome)) outputs[t] += result->stdout_bytes;
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += std::to_string(t);
    EXPECT_EQ(outputs[t], expected);
  }
}

}  // namespace
