#include "quorvel_runner/process/spawn.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

#include <optional>
#include <string>
#include <vector>

#include "quorvel_runner/process/descendant_tree.hpp"
#include "quorvel_runner/process/group_kill.hpp"
#include "quorvel_runner/process/program_search.hpp"

extern char** environ;

namespace quorvel_runner::process {

namespace {

std::error_code system_error(int number) { return {number, std::system_category()}; }

// Our descriptors never sit at 0, 1 or 2, so the child's dup2 onto the
// standard streams cannot overwrite a source it still needs.
std::expected<UniqueFd, std::error_code> above_standard_streams(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return std::unexpected(system_error(errno));
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

std::expected<Pipe, std::error_code> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
  UniqueFd raw_read(ends[0]), raw_write(ends[1]);
  auto read_end = above_standard_streams(std::move(raw_read));
  if (!read_end) return std::unexpected(read_end.error());
  auto write_end = above_standard_streams(std::move(raw_write));
  if (!write_end) return std::unexpected(write_end.error());
  return Pipe{std::move(*read_end), std::move(*write_end)};
}

// An unnamed file in memory for one output stream: the child and whatever it
// starts write to it with nobody reading, and it goes once the last of them
// has closed it.
std::expected<UniqueFd, std::error_code> make_output_file() {
  const int fd = ::memfd_create("quorvel-output", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error(errno));
  return above_standard_streams(UniqueFd(fd));
}

// Where one output stream of the child goes: the write end of a pipe whose
// read end we keep, or an output file that we keep too.
struct OutputSink {
  UniqueFd ours;
  UniqueFd childs;  // empty for an output file: the child gets `ours` itself
  int child_fd() const { return childs ? childs.get() : ours.get(); }
};

std::expected<OutputSink, std::error_code> make_output_sink(bool to_file) {
  if (to_file) {
    auto file = make_output_file();
    if (!file) return std::unexpected(file.error());
    return OutputSink{std::move(*file), UniqueFd()};
  }
  auto pipe = make_pipe();
  if (!pipe) return std::unexpected(pipe.error());
  return OutputSink{std::move(pipe->read_end), std::move(pipe->write_end)};
}

std::expected<UniqueFd, std::error_code> open_null() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error(errno));
  return above_standard_streams(UniqueFd(fd));
}

constexpr int kResultChannelFd = 3;

// Everything the child needs, prepared before the clone: between clone and
// execve only async-signal-safe calls are made and nothing is allocated.
struct ChildPlan {
  std::vector<std::string> candidates;
  std::vector<char*> argv;
  std::vector<std::string> environment_entries;
  std::vector<char*> envp;
  char** env = nullptr;
  int stdin_source = -1;  // -1: inherit
  int stdout_sink = -1;
  int stderr_sink = -1;
  int result_sink = -1;  // -1: no result channel
  const sandbox::SandboxLimits* limits = nullptr;
  bool own_process_group = false;
  pid_t grading_process = 0;
  sigset_t original_mask;
  // The child shares our memory and we sleep until it execs or exits, so it
  // reports its failure here; no descriptor another thread could inherit.
  int start_error = 0;
};

[[gnu::no_sanitize_address, gnu::no_sanitize_undefined, noreturn]] void fail_start(ChildPlan& plan, int error) {
  plan.start_error = error;
  ::_exit(127);
}

[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] int child_main(void* raw_plan) {
  ChildPlan& plan = *static_cast<ChildPlan*>(raw_plan);
  // Killed with the grading process, even by SIGKILL, whatever it runs and
  // however long it sleeps. The signal comes when the thread that started
  // the child ends: every child is reaped before its thread's run returns.
  // A grading process that died before this line left the child to another
  // parent already: then it must not start at all.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_start(plan, errno);
  if (::getppid() != plan.grading_process) ::_exit(127);
  // Handlers of the grading process must not run in this borrowed memory.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action;
    if (::sigaction(number, nullptr, &action) != 0) continue;
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = SIG_DFL;
    action.sa_flags = 0;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
  }
  if (plan.own_process_group && ::setpgid(0, 0) != 0) fail_start(plan, errno);
  if (plan.stdin_source >= 0 && ::dup2(plan.stdin_source, STDIN_FILENO) < 0) fail_start(plan, errno);
  if (::dup2(plan.stdout_sink, STDOUT_FILENO) < 0) fail_start(plan, errno);
  if (::dup2(plan.stderr_sink, STDERR_FILENO) < 0) fail_start(plan, errno);
  // The standard streams' sources are copied already, so descriptor 3 is free.
  if (plan.result_sink == kResultChannelFd) {
    if (::fcntl(kResultChannelFd, F_SETFD, 0) != 0) fail_start(plan, errno);
  } else if (plan.result_sink >= 0 && ::dup2(plan.result_sink, kResultChannelFd) < 0) {
    fail_start(plan, errno);
  }
  // Only the standard streams (and the result channel) reach the program: a
  // descriptor that another thread opened without O_CLOEXEC (a stream reading
  // some other student's file, say) must not leak into this child.
  const unsigned first_closed = plan.result_sink >= 0 ? kResultChannelFd + 1 : STDERR_FILENO + 1;
  if (::close_range(first_closed, ~0U, 0) != 0 && errno != ENOSYS) fail_start(plan, errno);
  if (plan.limits) sandbox::apply_sandbox(*plan.limits);
  ::sigprocmask(SIG_SETMASK, &plan.original_mask, nullptr);

  int error = ENOENT;
  bool denied = false;
  for (const std::string& candidate : plan.candidates) {
    ::execve(candidate.c_str(), plan.argv.data(), plan.env);
    error = errno;
    if (error == EACCES) denied = true;
    else if (error != ENOENT && error != ENOTDIR && error != ESTALE) break;
  }
  // As execvp: a program found but not executable beats one not found.
  fail_start(plan, denied && (error == ENOENT || error == ENOTDIR || error == ESTALE) ? EACCES : error);
}

constexpr std::size_t kChildStackSize = 256 * 1024;

// The status word waitpid would have given for what waitid reported.
int wait_status_of(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return (info.si_status & 0xff) << 8;
    case CLD_DUMPED:
      return info.si_status | 0x80;
    default:
      return info.si_status;
  }
}

}  // namespace

Child::Child(pid_t pid, UniqueFd pidfd, const Command& command)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      own_process_group_(command.own_process_group),
      end_descendants_(command.end_descendants) {}

Child::Child(Child&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_source(std::move(other.stdout_source)),
      stderr_source(std::move(other.stderr_source)),
      result_pipe(std::move(other.result_pipe)),
      pid_(other.pid_),
      pidfd_(std::move(other.pidfd_)),
      own_process_group_(other.own_process_group_),
      end_descendants_(other.end_descendants_),
      reaped_(std::exchange(other.reaped_, true)) {}

Child::~Child() { kill_and_reap(); }

bool Child::holds_its_pid() const { return ::pidfd_send_signal(pidfd_.get(), 0, nullptr, 0) == 0; }

void Child::kill_group() const {
  if (own_process_group_ && !reaped_) kill_group_of(pid_, pidfd_.get());
}

void Child::kill_and_reap() noexcept {
  if (reaped_) return;
  // While the child is unreaped its number, and so its /proc entries, are its own.
  if (end_descendants_ && holds_its_pid()) kill_process_tree(pid_, pidfd_.get());
  kill_group();
  // Through the descriptor: a child reaped by someone else is never mistaken
  // for a process that took its number.
  ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
  (void)reap();
}

std::expected<ExitStatus, std::error_code> Child::reap() {
  siginfo_t info{};
  while (::waitid(kWaitByPidfd, pidfd_.get(), &info, WEXITED) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    reaped_ = true;
    // Reaped already: by a waiter of the host (a SIGCHLD handler or a thread
    // that waits for any child), or by the kernel when SIGCHLD is ignored.
    if (error == ECHILD) return recorded_exit_status(pidfd_.get()).value_or(ExitStatus::reaped_elsewhere());
    return std::unexpected(system_error(error));
  }
  reaped_ = true;
  return ExitStatus{wait_status_of(info)};
}

std::expected<Child, std::error_code> spawn(const Command& command) {
  ChildPlan plan;
  const char* search_path = nullptr;
  if (command.environment) {
    for (const auto& [name, value] : *command.environment) {
      plan.environment_entries.push_back(name + "=" + value);
      if (name == "PATH") search_path = value.c_str();
    }
    for (auto& entry : plan.environment_entries) plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    plan.env = plan.envp.data();
  } else {
    search_path = ::getenv("PATH");
    plan.env = environ;
  }
  plan.candidates = program_candidates(command.program, search_path);
  plan.argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) plan.argv.push_back(const_cast<char*>(arg.c_str()));
  plan.argv.push_back(nullptr);
  plan.limits = command.limits ? &*command.limits : nullptr;
  plan.own_process_group = command.own_process_group;
  plan.grading_process = ::getpid();

  UniqueFd stdin_child_end, stdin_parent_end;
  switch (command.input.kind) {
    case Input::Kind::Inherit:
      break;
    case Input::Kind::Null: {
      auto null = open_null();
      if (!null) return std::unexpected(null.error());
      stdin_child_end = std::move(*null);
      break;
    }
    case Input::Kind::Bytes: {
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      // Written from a poll loop: a full pipe must not block the writer.
      if (::fcntl(pipe->write_end.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(system_error(errno));
      stdin_child_end = std::move(pipe->read_end);
      stdin_parent_end = std::move(pipe->write_end);
      break;
    }
  }
  auto out = make_output_sink(command.output_to_files);
  if (!out) return std::unexpected(out.error());
  auto err = make_output_sink(command.output_to_files);
  if (!err) return std::unexpected(err.error());
  plan.stdin_source = stdin_child_end.get();
  plan.stdout_sink = out->child_fd();
  plan.stderr_sink = err->child_fd();
  std::optional<Pipe> result;
  if (command.result_channel_limit) {
    auto pipe = make_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    result = std::move(*pipe);
    plan.result_sink = result->write_end.get();
  }

  void* stack = ::mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return std::unexpected(system_error(errno));
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &plan.original_mask);
  // The descriptor comes with the child, before anyone could reap it.
  int pidfd = -1;
  const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kChildStackSize,
                            CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &plan.original_mask, nullptr);
  ::munmap(stack, kChildStackSize);
  if (pid < 0) return std::unexpected(system_error(clone_error));

  if (plan.start_error != 0) {
    Child failed(pid, UniqueFd(pidfd), command);  // already exited; reaped on return
    return std::unexpected(system_error(plan.start_error));
  }
  Child child(pid, UniqueFd(pidfd), command);
  child.stdin_pipe = std::move(stdin_parent_end);
  child.stdout_source = std::move(out->ours);
  child.stderr_source = std::move(err->ours);
  if (result) child.result_pipe = std::move(result->read_end);
  return child;
}

}  // namespace quorvel_runner::process
