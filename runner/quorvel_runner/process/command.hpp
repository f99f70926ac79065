// A child process to start: program, arguments, environment, standard input,
// resource limits, process group, where its output goes and bounds on what is
// collected. Plain data; `spawn` and `run` start it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel_runner/sandbox.hpp"

namespace quorvel_runner::process {

// What the child reads as standard input.
struct Input {
  enum class Kind { Inherit, Null, Bytes };
  Kind kind = Kind::Null;
  std::string bytes;  // written through a pipe, then closed, when kind is Bytes

  static Input inherit() { return {Kind::Inherit, {}}; }
  static Input null() { return {Kind::Null, {}}; }
  static Input of(std::string bytes) { return {Kind::Bytes, std::move(bytes)}; }
};

// What a teacher-side process (checker script, setup script, lint command)
// may write to each stream: as much as a sandboxed child may write to a file.
inline constexpr std::uint64_t teacher_output_limit = sandbox::file_size_limit_mb * sandbox::mib;

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Command {
  // A path, or a bare name searched along the child's PATH.
  std::string program;
  std::vector<std::string> args;
  // Exactly these variables; none means the grading process's own environment.
  std::optional<Environment> environment;
  Input input;
  // Lowered in the child just before the program starts.
  std::optional<sandbox::SandboxLimits> limits;
  // The child leads a process group of its own, which is killed as a whole.
  bool own_process_group = false;
  // With own_process_group: the group is killed as soon as the child exits
  // too, so that a leftover runs on no longer. Off, the group is killed with
  // the child (a stop, a time-out, an output limit), and what the child left
  // running at a normal end stays until the run is stopped, if it ever is.
  bool end_group_at_exit = true;
  // For a child that must stay in our process group: whenever it is killed
  // (a stop, a time-out, an output limit), every process it started that is
  // still its descendant is killed with it.
  bool end_descendants = false;
  // Standard output and standard error go to unnamed files in memory, not
  // pipes: what the child leaves running (a teacher's helper) writes on into
  // them after the child's end with nobody reading, never stalled or refused,
  // and the run lets go of them as soon as the child has ended. Only what they
  // held at the child's end is taken.
  bool output_to_files = false;
  // Most bytes collected from standard output, and from standard error; a
  // stream that goes past it ends the run as soon as that is seen (at once
  // for a pipe, within a short tick for an output file). None: no bound.
  std::optional<std::uint64_t> output_limit;
  // A stream nobody reads is still drained and counted, but not held.
  bool keep_stdout = true;
  bool keep_stderr = true;
  // With keep_stderr off, the last this many bytes of standard error are
  // still held: enough to tell how a child ended, never its whole flood.
  std::size_t stderr_tail = 0;
  // When set, the child's descriptor 3 is a pipe of its own, the result
  // channel, collected apart from the standard streams up to this many bytes.
  std::optional<std::uint64_t> result_channel_limit;
};

}  // namespace quorvel_runner::process
