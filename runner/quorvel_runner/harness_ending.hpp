// How a harness ended that wrote no result: the failure details of its cases
// say its exit status or signal and show the last of its standard error
// (a traceback, the interpreter's own complaint), which the run keeps for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "quorvel_runner/process/run.hpp"

namespace quorvel_runner::python {

// The bytes of a harness's standard error that its run keeps; the rest of
// that stream is only counted.
inline constexpr std::size_t harness_stderr_tail = 4 * 1024;

// For a harness that did not finish its result, how it ended and its standard
// error's tail, within `budget` bytes; none when it did. The harness ends
// every result it writes with a line feed and exits with status 0 right
// after, so anything else was cut short (a chain writes its elements as it
// goes) and what it wrote does not tell why.
std::optional<std::string> unfinished_harness_details(const process::Exited& exited, std::size_t budget);

}  // namespace quorvel_runner::python
