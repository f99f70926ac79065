// Running a child to its end: one poll loop writes its standard input,
// drains standard output and standard error (or measures its output files)
// and watches its exit (pidfd) against an optional deadline; SIGKILL at the
// deadline or when the thread's run is cancelled; always reaped.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "quorvel_runner/process/command.hpp"
#include "quorvel_runner/process/exit_status.hpp"

namespace quorvel_runner::process {

struct Exited {
  std::string stdout_bytes;
  std::string stderr_bytes;  // all of it, or only its tail (Command::stderr_tail)
  ExitStatus status;
  std::string result_bytes;  // the result channel, when the command has one
  std::uint64_t stderr_size = 0;  // every byte standard error delivered, held or not
};

enum class Stream { StandardOutput, StandardError, ResultChannel };

// A stream went past its limit: the child (and its group) was killed and
// reaped at once. What standard output held until then is kept for callers
// that can use a prefix (a count of lines); the rest is dropped.
struct OutputLimitExceeded {
  Stream stream;
  std::uint64_t limit;
  std::string stdout_bytes;
};

// "Output limit exceeded: more than 10 MiB on standard output".
std::string output_limit_text(const OutputLimitExceeded& exceeded);

// The child (and its group) was killed at the deadline and reaped; its
// partial output is dropped.
struct TimedOut {
  std::chrono::steady_clock::time_point at;  // when the deadline was seen, before the kill
};

struct StartFailed {
  std::error_code error;
};

struct WaitFailed {
  std::error_code error;
};

using RunOutcome = std::variant<Exited, TimedOut, StartFailed, WaitFailed, OutputLimitExceeded>;

// Starts the command and waits for it. The time limit counts from the start;
// none (or one too far away to represent) waits without limit. A stream that
// goes past its limit ends the run as soon as it is seen.
//
// Once the child has ended and been reaped, what its pipes hold, or what its
// output files held at its end, is taken and nothing more is awaited: a
// process it left running that holds them open (a helper) does not hold the
// run. A child leading its own process group has the group killed as soon as
// it exits, unless its command says otherwise; then what it left in the group
// is left to the run's cancellation, which kills it when the run is stopped.
//
// Under a cancelled run (current_cancellation) nothing starts: StartFailed
// with ECANCELED. A run cancelled while it waits is killed and reaped at once
// and gives WaitFailed with ECANCELED.
RunOutcome run(const Command& command, std::optional<std::uint64_t> time_limit_secs);

// The system error of a run that failed to start or to be waited for; none
// for a run that exited, timed out or went past an output limit.
std::optional<std::error_code> failure_error(const RunOutcome& outcome);

}  // namespace quorvel_runner::process
