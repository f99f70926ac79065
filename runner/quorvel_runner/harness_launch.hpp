// How a harness child starts: the harness code on the command line (its whole
// text, or a short loader of the form compiled once per run), the payload on
// standard input, where its size has no limit, and the result on a channel of
// its own (descriptor 3), which nothing the student prints can reach.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "quorvel_runner/process/command.hpp"
#include "quorvel_runner/python.hpp"

namespace quorvel_runner::python {

enum class HarnessKind { Function, Case };

// Both harnesses compiled by one interpreter: marshal data of their code
// objects, which only that interpreter's version reads.
struct CompiledHarnesses {
  std::string function_code;
  std::string case_code;
};

// Compiles both harness texts with the executor's interpreter, in memory;
// none when that interpreter cannot (the whole texts are passed then).
std::shared_ptr<const CompiledHarnesses> compile_harnesses(const PythonExecutor& executor);

// The sandboxed command that runs a harness on `payload`. Its result channel
// and its standard streams (drained and counted; only standard error's tail
// is kept) each hold as much as a file the child may write; a chain's grow by
// 1 MiB per case, so that no real result document is cut and a case's prints
// count as they would alone.
process::Command harness_command(const PythonExecutor& executor, HarnessKind kind, std::string payload,
                                 std::size_t chain_cases = 0);

}  // namespace quorvel_runner::python
