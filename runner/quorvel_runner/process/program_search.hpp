// Finding a program named without a slash along a search path, the way
// execvp does: each directory of the path in order, an empty entry meaning
// the working directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel_runner::process {

// The paths to try, in order, for `program` along `search_path` (a PATH
// value; none means "/bin:/usr/bin"). A program whose name holds a slash (or
// is empty) is only itself.
std::vector<std::string> program_candidates(const std::string& program, const char* search_path);

// The first candidate along the grading process's own PATH that is a regular
// file we may execute; none when there is no such file. Looked up here, not
// by a child whose exit status a host reaping children could take.
std::optional<std::string> find_program(const std::string& program);

}  // namespace quorvel_runner::process
