// The embedded Python scripts, built from runner/harness/*.py: the two
// harness scripts and the launcher of teacher scripts.
#pragma once

#include <string_view>

namespace quorvel_runner::harness {

extern const std::string_view function_harness;
extern const std::string_view case_harness;
extern const std::string_view script_launcher;

}  // namespace quorvel_runner::harness
