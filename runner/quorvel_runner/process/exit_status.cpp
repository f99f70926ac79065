#include "quorvel_runner/process/exit_status.hpp"

#include <errno.h>
#include <fmt/format.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace quorvel_runner::process {

namespace {

// PIDFD_GET_INFO and its exit field (Linux 6.15), newer than the system headers.
struct PidfdInfo {
  std::uint64_t mask;
  std::uint64_t cgroupid;
  std::uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
  std::int32_t exit_code;  // the wait status
};
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr std::uint64_t kPidfdInfoExit = 1U << 3;

// A wait elsewhere takes the child before it releases it, and the exit is
// recorded on the release: the descriptor hangs up once that is done.
void await_release(int pidfd) {
  constexpr auto bound = std::chrono::seconds(1);
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd watched{pidfd, POLLIN, 0};
    if (::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP) != 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace

bool ExitStatus::success() const { return code() == 0; }

std::optional<int> ExitStatus::code() const {
  if (known && WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (known && WIFSIGNALED(wait_status)) return WTERMSIG(wait_status);
  return std::nullopt;
}

std::string ExitStatus::text() const {
  if (!known) return "exit status unknown (reaped outside the engine)";
  if (auto exit_code = code()) return fmt::format("exit status: {}", *exit_code);
  if (auto number = signal()) {
    if (const char* name = ::sigabbrev_np(*number)) return fmt::format("signal: {} (SIG{})", *number, name);
    return fmt::format("signal: {}", *number);
  }
  return fmt::format("wait status: {}", wait_status);
}

std::optional<ExitStatus> recorded_exit_status(int pidfd) {
  PidfdInfo info{};
  const auto ask = [&] {
    info = PidfdInfo{.mask = kPidfdInfoExit};
    return ::ioctl(pidfd, kPidfdGetInfo, &info) == 0 ? 0 : errno;
  };
  const int error = ask();
  // A kernel without the request (ENOTTY) cannot say: it is not waited for.
  // ESRCH comes while the child is being released, after its reaper took it
  // and before the exit is recorded: like a missing exit, it says "not yet".
  if (error != 0 && error != ESRCH) return std::nullopt;
  if (error == ESRCH || (info.mask & kPidfdInfoExit) == 0) {
    await_release(pidfd);
    if (ask() != 0) return std::nullopt;
  }
  if ((info.mask & kPidfdInfoExit) == 0) return std::nullopt;
  return ExitStatus{info.exit_code};
}

}  // namespace quorvel_runner::process
