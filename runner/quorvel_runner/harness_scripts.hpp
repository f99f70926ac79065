// The two harness scripts, embedded at build time from runner/harness/*.py.
#pragma once

#include <string_view>

namespace quorvel_runner::harness {

extern const std::string_view function_harness;
extern const std::string_view case_harness;

}  // namespace quorvel_runner::harness
