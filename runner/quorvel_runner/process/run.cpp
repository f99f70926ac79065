#include "quorvel_runner/process/run.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <limits>

#include "quorvel_runner/process/cancellation.hpp"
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

// One output pipe of the child and what it delivered, up to its limit: all
// of it, or only its last `tail` bytes when it is not kept.
struct Capture {
  UniqueFd& pipe;
  Stream stream;
  std::uint64_t limit;
  bool keep;
  std::size_t tail = 0;
  std::string bytes;
  std::uint64_t seen = 0;

  bool over_limit() const { return seen > limit; }
  // At most one byte past the limit is ever read: enough to know it was passed.
  std::size_t room(std::size_t wanted) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit + 1 - seen));
  }
  void take(const char* data, std::size_t count) {
    seen += count;
    if (!keep && tail == 0) return;
    bytes.append(data, count);
    // Trimmed once it holds twice the tail, so that each byte moves at most once.
    if (!keep && bytes.size() >= 2 * tail) drop_all_but_tail();
  }
  void drop_all_but_tail() {
    if (!keep && bytes.size() > tail) bytes.erase(0, bytes.size() - tail);
  }
};

// One read from a ready output pipe; closes it at its end or on an error.
void drain_once(Capture& capture, std::array<char, kChunk>& buffer) {
  const ssize_t count = ::read(capture.pipe.get(), buffer.data(), capture.room(buffer.size()));
  if (count > 0) capture.take(buffer.data(), static_cast<std::size_t>(count));
  else if (count == 0 || (errno != EINTR && errno != EAGAIN)) capture.pipe.reset();
}

// Whatever an output pipe already holds, without waiting for more: once the
// child has ended, that is all it wrote, even when a process it left keeps
// the pipe open.
void drain_buffered(Capture& capture, std::array<char, kChunk>& buffer) {
  if (!capture.pipe) return;
  int pending = 0;
  if (::ioctl(capture.pipe.get(), FIONREAD, &pending) != 0) return;
  while (pending > 0 && !capture.over_limit()) {
    const ssize_t count = ::read(capture.pipe.get(), buffer.data(),
                                 capture.room(std::min<std::size_t>(pending, buffer.size())));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    capture.take(buffer.data(), static_cast<std::size_t>(count));
    pending -= static_cast<int>(count);
  }
}

// No process holds the pipe's write end any more, and it is empty.
bool writers_gone(const UniqueFd& pipe) {
  pollfd watched{pipe.get(), POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1 && watched.revents == POLLHUP;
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

OutputLimitExceeded limit_exceeded(Child& child, Capture& capture, Capture& standard_output) {
  child.kill_and_reap();
  return {capture.stream, capture.limit, std::move(standard_output.bytes)};
}

RunOutcome supervise(Child& child, const Command& command, std::optional<Clock::time_point> deadline) {
  const std::string& input = command.input.bytes;
  std::optional<SigpipeGuard> sigpipe_guard;
  if (child.stdin_pipe) {
    if (input.empty()) child.stdin_pipe.reset();
    else sigpipe_guard.emplace();
  }
  constexpr auto unbounded = std::numeric_limits<std::uint64_t>::max() - 1;
  const std::uint64_t stream_limit = command.output_limit.value_or(unbounded);
  std::array<Capture, 3> captures{{{child.stdout_pipe, Stream::StandardOutput, stream_limit, command.keep_stdout},
                                   {child.stderr_pipe, Stream::StandardError, stream_limit, command.keep_stderr,
                                    command.stderr_tail},
                                   {child.result_pipe, Stream::ResultChannel,
                                    command.result_channel_limit.value_or(unbounded), true}}};
  Capture& standard_output = captures[0];
  std::size_t written = 0;
  std::array<char, kChunk> buffer;
  const Cancellation* cancellation = current_cancellation();

  while (true) {
    std::array<pollfd, 6> fds;
    nfds_t count = 0;
    const auto watch = [&](int fd, short events) -> pollfd* {
      if (fd < 0) return nullptr;
      fds[count] = {fd, events, 0};
      return &fds[count++];
    };
    pollfd* exit_watch = watch(child.pidfd(), POLLIN);
    std::array<pollfd*, 3> capture_watches;
    for (std::size_t i = 0; i < captures.size(); ++i) capture_watches[i] = watch(captures[i].pipe.get(), POLLIN);
    pollfd* in_watch = watch(child.stdin_pipe.get(), POLLOUT);
    pollfd* cancel_watch = cancellation ? watch(cancellation->fd(), POLLIN) : nullptr;

    if (::poll(fds.data(), count, poll_timeout_ms(deadline)) < 0) {
      if (errno == EINTR) continue;
      const std::error_code error(errno, std::system_category());
      child.kill_and_reap();
      return WaitFailed{error};
    }
    if (cancel_watch && cancel_watch->revents) {
      child.kill_and_reap();
      return WaitFailed{cancelled_error()};
    }
    if (in_watch && in_watch->revents) feed_once(child.stdin_pipe, input, written);
    for (std::size_t i = 0; i < captures.size(); ++i) {
      if (!capture_watches[i] || !capture_watches[i]->revents) continue;
      drain_once(captures[i], buffer);
      if (captures[i].over_limit()) return limit_exceeded(child, captures[i], standard_output);
    }
    if (exit_watch->revents) break;
    if (deadline && Clock::now() >= *deadline) {
      const auto at = Clock::now();
      child.kill_and_reap();
      return TimedOut{at};
    }
  }

  // Before the reap, while the group id cannot be reused.
  if (command.end_group_at_exit) child.kill_group();
  // A group kept at exit is the run's to kill when it is stopped; its leader
  // stays unreaped while the group has members, so its id stays the group's.
  const bool keeps_group = command.own_process_group && !command.end_group_at_exit && cancellation;
  auto status = keeps_group ? child.wait_unreaped() : child.reap();
  if (!status) return WaitFailed{status.error()};
  if (keeps_group) cancellation->end_group_when_cancelled(child);
  // Everything the child wrote is in the pipes by now. What it left running
  // may hold them open for good (a helper that serves until it is killed):
  // take what they hold and wait for nothing more.
  for (auto& capture : captures) {
    drain_buffered(capture, buffer);
    if (capture.over_limit()) return limit_exceeded(child, capture, standard_output);
  }
  // A teacher command's helper that still writes to them would die if they
  // were closed under it: the run reads them on until it ends.
  if (cancellation && !command.limits) {
    for (auto& capture : captures) {
      if (capture.pipe && !writers_gone(capture.pipe)) cancellation->drain_left_output(std::move(capture.pipe));
    }
  }
  Capture& standard_error = captures[1];
  standard_error.drop_all_but_tail();
  return Exited{std::move(standard_output.bytes), std::move(standard_error.bytes), *status,
                std::move(captures[2].bytes), standard_error.seen};
}

}  // namespace

RunOutcome run(const Command& command, std::optional<std::uint64_t> time_limit_secs) {
  const Cancellation* cancellation = current_cancellation();
  if (cancellation && cancellation->cancelled()) return StartFailed{cancelled_error()};
  auto child = spawn(command);
  if (!child) return StartFailed{child.error()};
  return supervise(*child, command, deadline_after(time_limit_secs, Clock::now()));
}

std::string output_limit_text(const OutputLimitExceeded& exceeded) {
  const char* where = exceeded.stream == Stream::StandardOutput  ? "standard output"
                      : exceeded.stream == Stream::StandardError ? "standard error"
                                                                 : "the result channel";
  if (exceeded.limit % sandbox::mib == 0)
    return fmt::format("Output limit exceeded: more than {} MiB on {}", exceeded.limit / sandbox::mib, where);
  return fmt::format("Output limit exceeded: more than {} bytes on {}", exceeded.limit, where);
}

std::optional<std::error_code> failure_error(const RunOutcome& outcome) {
  if (const auto* start = std::get_if<StartFailed>(&outcome)) return start->error;
  if (const auto* wait = std::get_if<WaitFailed>(&outcome)) return wait->error;
  return std::nullopt;
}

}  // namespace quorvel_runner::process
