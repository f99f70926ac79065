#include "quorvel_runner/process/run.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

#include "quorvel_runner/process/sigpipe_guard.hpp"
#include "quorvel_runner/process/spawn.hpp"

namespace quorvel_runner::process {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 64 * 1024;

std::optional<Clock::time_point> deadline_after(std::optional<std::uint64_t> limit_secs, Clock::time_point start) {
  if (!limit_secs) return std::nullopt;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start).count();
  if (*limit_secs >= static_cast<std::uint64_t>(room)) return std::nullopt;
  return start + std::chrono::seconds(*limit_secs);
}

int poll_timeout_ms(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto remaining = *deadline - Clock::now();
  if (remaining <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

// One read from a ready output pipe; closes it at its end or on an error.
void drain_once(UniqueFd& pipe, std::string& sink, std::array<char, kChunk>& buffer) {
  const ssize_t count = ::read(pipe.get(), buffer.data(), buffer.size());
  if (count > 0) sink.append(buffer.data(), static_cast<std::size_t>(count));
  else if (count == 0 || (errno != EINTR && errno != EAGAIN)) pipe.reset();
}

// Whatever an output pipe already holds, without waiting for more: once the
// child's group is gone, that is all it wrote, even when a writer outside
// the group keeps the pipe open.
void drain_buffered(UniqueFd& pipe, std::string& sink, std::array<char, kChunk>& buffer) {
  if (!pipe) return;
  int pending = 0;
  if (::ioctl(pipe.get(), FIONREAD, &pending) != 0) return;
  while (pending > 0) {
    const ssize_t count = ::read(pipe.get(), buffer.data(), std::min<std::size_t>(pending, buffer.size()));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    sink.append(buffer.data(), static_cast<std::size_t>(count));
    pending -= static_cast<int>(count);
  }
}

// One write to a ready input pipe; closes it when all is written or the
// reader has gone (EPIPE and the like are not errors of the run).
void feed_once(UniqueFd& pipe, const std::string& input, std::size_t& written) {
  const std::size_t count = std::min(input.size() - written, kChunk);
  const ssize_t done = ::write(pipe.get(), input.data() + written, count);
  if (done > 0) written += static_cast<std::size_t>(done);
  else if (done < 0 && (errno == EINTR || errno == EAGAIN)) return;
  else pipe.reset();
  if (written == input.size()) pipe.reset();
}

RunOutcome supervise(Child& child, const std::string& input, std::optional<Clock::time_point> deadline) {
  std::optional<SigpipeGuard> sigpipe_guard;
  if (child.stdin_pipe) {
    if (input.empty()) child.stdin_pipe.reset();
    else sigpipe_guard.emplace();
  }
  std::string out, err;
  std::size_t written = 0;
  std::optional<ExitStatus> status;
  std::array<char, kChunk> buffer;

  while (!status || child.stdout_pipe || child.stderr_pipe) {
    std::array<pollfd, 4> fds;
    nfds_t count = 0;
    const auto watch = [&](const UniqueFd& fd, short events) -> pollfd* {
      if (!fd) return nullptr;
      fds[count] = {fd.get(), events, 0};
      return &fds[count++];
    };
    pollfd* exit_watch = nullptr;
    if (!status) {
      fds[count] = {child.pidfd(), POLLIN, 0};
      exit_watch = &fds[count++];
    }
    pollfd* out_watch = watch(child.stdout_pipe, POLLIN);
    pollfd* err_watch = watch(child.stderr_pipe, POLLIN);
    pollfd* in_watch = watch(child.stdin_pipe, POLLOUT);

    if (::poll(fds.data(), count, poll_timeout_ms(deadline)) < 0) {
      if (errno == EINTR) continue;
      const std::error_code error(errno, std::system_category());
      child.kill_and_reap();
      return WaitFailed{error};
    }
    if (in_watch && in_watch->revents) feed_once(child.stdin_pipe, input, written);
    if (out_watch && out_watch->revents) drain_once(child.stdout_pipe, out, buffer);
    if (err_watch && err_watch->revents) drain_once(child.stderr_pipe, err, buffer);
    if (exit_watch && exit_watch->revents) {
      // Before the reap, while the group id cannot be reused.
      child.kill_group();
      auto reaped = child.reap();
      if (!reaped) return WaitFailed{reaped.error()};
      status = *reaped;
      child.stdin_pipe.reset();
    }
    if (deadline && Clock::now() >= *deadline) {
      if (!status) {
        const auto at = Clock::now();
        child.kill_and_reap();
        return TimedOut{at};
      }
      // Finished, though a writer outside its group still holds a pipe, or
      // the exit was seen late.
      drain_buffered(child.stdout_pipe, out, buffer);
      drain_buffered(child.stderr_pipe, err, buffer);
      break;
    }
  }
  return Exited{std::move(out), std::move(err), *status};
}

}  // namespace

RunOutcome run(const Command& command, std::optional<std::uint64_t> time_limit_secs) {
  auto child = spawn(command);
  if (!child) return StartFailed{child.error()};
  return supervise(*child, command.input.bytes, deadline_after(time_limit_secs, Clock::now()));
}

std::optional<std::error_code> failure_error(const RunOutcome& outcome) {
  if (const auto* start = std::get_if<StartFailed>(&outcome)) return start->error;
  if (const auto* wait = std::get_if<WaitFailed>(&outcome)) return wait->error;
  return std::nullopt;
}

}  // namespace quorvel_runner::process
