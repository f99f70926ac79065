// Warnings that do not stop the work go to standard error, one complete line
// per message, written in one call so lines of concurrent students never mix.
#pragma once

#include <string_view>

namespace quorvel_core {

// Writes `message` followed by a newline.
void write_stderr_line(std::string_view message);

}  // namespace quorvel_core
