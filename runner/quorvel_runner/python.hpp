// The executor of students' code: the interpreter to run, the limits of its
// sandbox, and the time-limited runs of sandboxed interpreter processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "quorvel_core/models/result.hpp"
#include "quorvel_core/models/spec.hpp"
#include "quorvel_runner/process/command.hpp"
#include "quorvel_runner/process/run.hpp"

namespace quorvel_runner::python {

// An absolute name as it is; otherwise the first regular file we may execute
// that the grading process's PATH leads to, as `which` finds it (searched
// here, with no child whose status could be lost), or the name itself when
// there is none.
std::string resolve_python_path(std::string_view python);

struct CompiledHarnesses;

// The interpreter could not be started.
struct SpawnFailure {
  std::error_code error;
  std::string program;  // the interpreter as it was started
};

// Exactly one of: collected output, timed out (killed and reaped), not
// started, waiting for it failed, or an output stream past its limit (killed
// and reaped).
using SpawnOutcome = std::variant<process::Exited, process::TimedOut, SpawnFailure, process::WaitFailed,
                                  process::OutputLimitExceeded>;

// "Failed to spawn python '<interpreter>': <system error>": whoever reads
// it learns which interpreter the run was given.
std::string spawn_failure_text(std::string_view program, std::error_code error);

// The spawn failure's text for a harness that did not start, "Process
// error: {}" for one whose wait failed; none for any other outcome.
std::optional<std::string> harness_failure_text(const SpawnOutcome& outcome);

struct PythonExecutor {
  std::string python_path;
  std::uint64_t cpu_secs = 30;
  std::uint64_t memory_mb = 512;
  std::uint64_t file_size_mb = sandbox::file_size_limit_mb;
  std::uint64_t max_open_files = 64;
  std::uint64_t max_processes = 64;
  // The harnesses compiled once for the run by this interpreter; none: their
  // whole texts go on every command line.
  std::shared_ptr<const CompiledHarnesses> compiled_harnesses;

  static PythonExecutor create(std::string_view python);

  // `python_path` under the sandbox: exactly PATH, HOME and
  // PYTHONDONTWRITEBYTECODE in the environment, an empty standard input
  // unless the caller sets one, the five limits, a process group of its own,
  // and standard output and standard error each collected up to the file-size
  // limit, the most the same child may write to a file. The caller adds the
  // arguments.
  process::Command sandboxed_cmd() const;

  SpawnOutcome spawn_with_timeout(const process::Command& command, std::uint64_t timeout_secs) const;

  // Runs an input/output case: `command` (from `sandboxed_cmd`, with the
  // program's path added) gets the case's `stdin` when it has one, and its
  // standard output is judged against `expected_stdout`. `start` is when the
  // caller began the case; `elapsed_ms` counts from it.
  quorvel_core::models::CaseResult await_child_output(process::Command command,
                                                      const quorvel_core::models::TestCase& test_case,
                                                      std::uint64_t timeout_secs,
                                                      std::chrono::steady_clock::time_point start) const;
};

}  // namespace quorvel_runner::python
