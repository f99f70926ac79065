// A child process to start: program, arguments, environment, standard input,
// resource limits and process group. Plain data; `spawn` and `run` start it.
#pragma once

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
};

}  // namespace quorvel_runner::process
