// How a harness ended that wrote no result: the failure details of its cases
// say its exit status or signal and show the last of its standard error
// (a traceback, the interpreter's own complaint), which the run keeps for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel_runner/process/run.hpp"

namespace quorvel_runner::python {

// The bytes of a harness's standard error that its run keeps; the rest of
// that stream is only counted.
inline constexpr std::size_t harness_stderr_tail = 4 * 1024;

// For a harness whose trimmed result text `output` is no result: when it
// wrote nothing, or did not end with exit status 0 (the harness itself ends
// so only after writing its result), how it ended and its standard error's
// tail, within `budget` bytes; none when it wrote something and ended with 0
// (what it wrote is what the details show then).
std::optional<std::string> unfinished_harness_details(const process::Exited& exited, std::string_view output,
                                                       std::size_t budget);

}  // namespace quorvel_runner::python
