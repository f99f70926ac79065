#include "quorvel_runner/process/run.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// How often the sizes of output files are looked at while the child runs:
// what a child may write past its limit before it is stopped is what it
// writes in this time.
constexpr int kOutputFileTickMs = 10;

// One output stream of the child and what it delivered, up to its limit: all
// of it, or only its last `tail` bytes when it is not kept. A pipe is drained
// as it fills; an output file is only measured until the child has ended,
// then read once up to the size it had at that moment.
struct Capture {
  UniqueFd& source;
  Stream stream;
  std::uint64_t limit;
  bool keep;
  std::size_t tail = 0;
  std::string bytes;
  std::uint64_t seen = 0;  // bytes delivered; for a file, its size when last measured
  bool file = false;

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
  void measure() {
    struct stat status;
    if (::fstat(source.get(), &status) == 0) seen = static_cast<std::uint64_t>(status.st_size);
  }
  // What the file held up to its measured size (or the limit): all of it, or
  // its tail. Bytes written later lie past that size and are never read.
  void read_file() {
    const std::uint64_t end = std::min(seen, limit);
    const std::uint64_t begin = keep ? 0 : end - std::min<std::uint64_t>(end, tail);
    bytes.resize(static_cast<std::size_t>(end - begin));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t count = ::pread(source.get(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(begin + done));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
  }
};

// One read from a ready output pipe; closes it at its end or on an error.
void drain_once(Capture& capture, std::array<char, kChunk>& buffer) {
  const ssize_t count = ::read(capture.source.get(), buffer.data(), capture.room(buffer.size()));
  if (count > 0) capture.take(buffer.data(), static_cast<std::size_t>(count));
  else if (count == 0 || (errno != EINTR && errno != EAGAIN)) capture.source.reset();
}

// Whatever an output pipe already holds, without waiting for more: once the
// child has ended, that is all it wrote, even when a process it left keeps
// the pipe open.
void drain_buffered(Capture& capture, std::array<char, kChunk>& buffer) {
  if (!capture.source) return;
  int pending = 0;
  if (::ioctl(capture.source.get(), FIONREAD, &pending) != 0) return;
  while (pending > 0 && !capture.over_limit()) {
    const ssize_t count = ::read(capture.source.get(), buffer.data(),
                                 capture.room(std::min<std::size_t>(pending, buffer.size())));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    capture.take(buffer.data(), static_cast<std::size_t>(count));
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

OutputLimitExceeded limit_exceeded(Child& child, Capture& capture, Capture& standard_output) {
  child.kill_and_reap();
  if (standard_output.file && standard_output.keep) standard_output.read_file();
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
  const bool files = command.output_to_files;
  std::array<Capture, 3> captures{{{child.stdout_source, Stream::StandardOutput, stream_limit, command.keep_stdout},
                                   {child.stderr_source, Stream::StandardError, stream_limit, command.keep_stderr,
                                    command.stderr_tail},
                                   {child.result_pipe, Stream::ResultChannel,
                                    command.result_channel_limit.value_or(unbounded), true}}};
  captures[0].file = captures[1].file = files;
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
    std::array<pollfd*, 3> capture_watches{};
    for (std::size_t i = 0; i < captures.size(); ++i)
      if (!captures[i].file) capture_watches[i] = watch(captures[i].source.get(), POLLIN);
    pollfd* in_watch = watch(child.stdin_pipe.get(), POLLOUT);
    pollfd* cancel_watch = cancellation ? watch(cancellation->fd(), POLLIN) : nullptr;
    int timeout_ms = poll_timeout_ms(deadline);
    if (files && (timeout_ms < 0 || timeout_ms > kOutputFileTickMs)) timeout_ms = kOutputFileTickMs;

    if (::poll(fds.data(), count, timeout_ms) < 0) {
      if (errno == EINTR) continue;
      const std::error_code error(errno, std::system_category());
      child.kill_and_reap();
      return WaitFailed{error};
    }
    // First of all, as near the end as we can see it: the output is what the
    // files held then, never what a process the child left writes after it.
    if (files)
      for (auto& capture : captures)
        if (capture.file) capture.measure();
    if (cancel_watch && cancel_watch->revents) {
      child.kill_and_reap();
      return WaitFailed{cancelled_error()};
    }
    if (in_watch && in_watch->revents) feed_once(child.stdin_pipe, input, written);
    for (std::size_t i = 0; i < captures.size(); ++i) {
      Capture& capture = captures[i];
      if (!capture.file) {
        if (!capture_watches[i] || !capture_watches[i]->revents) continue;
        drain_once(capture, buffer);
      }
      if (capture.over_limit()) return limit_exceeded(child, capture, standard_output);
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
  auto status = child.reap();
  if (!status) return WaitFailed{status.error()};
  // What the child left running in its group is the run's to kill when it is
  // stopped. Looked at once the leader is reaped, so that it counts only
  // members left behind.
  if (command.own_process_group && !command.end_group_at_exit && cancellation)
    cancellation->end_group_when_cancelled(child.pid());
  // Everything the child wrote is in the pipes by now. What it left running
  // may hold them open for good (a helper that serves until it is killed):
  // take what they hold and wait for nothing more. Output files are read up
  // to their sizes at the end.
  for (auto& capture : captures) {
    if (capture.file) {
      capture.read_file();
      continue;
    }
    drain_buffered(capture, buffer);
    if (capture.over_limit()) return limit_exceeded(child, capture, standard_output);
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
