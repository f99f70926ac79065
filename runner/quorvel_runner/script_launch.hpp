// A teacher's Python script (a setup script, a checker script) started
// through the embedded launcher, which runs it as "python3 <file>" would and,
// at the script's own end, reports on the result channel how the script
// ended and how large its standard output and standard error were then. The
// report makes its output what the script printed by its end, whatever its
// helpers write after it, and keeps its exit status when a host of the engine
// reaped it first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel_runner/process/command.hpp"
#include "quorvel_runner/process/run.hpp"

namespace quorvel_runner::python {

// What a launched script reported of its end.
struct ScriptEnd {
  int exit_code = 0;
  // None: the stream was no longer the output file the script started with.
  std::optional<std::uint64_t> stdout_size;
  std::optional<std::uint64_t> stderr_size;
};

// `command` (an interpreter and its own options) running `file` through the
// launcher; the result channel carries the report.
process::Command through_launcher(process::Command command, const std::string& file);

// The report "<exit code> <stdout size> <stderr size>\n", a size being "-"
// when unknown; none for anything else.
std::optional<ScriptEnd> read_script_end(std::string_view channel);

// The run as the script itself ended it, when it reported its end: each
// output cut at the reported size (never past what was read), and the
// reported exit code as its status when the engine's own wait got none. A
// status of the engine's own always stands. Without a report, nothing changes.
void apply_script_end(process::Exited& exited);

}  // namespace quorvel_runner::python
