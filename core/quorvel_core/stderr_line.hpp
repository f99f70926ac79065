// Warnings that do not stop the work go to standard error, one complete line
// per message, written in one call so lines of concurrent students never mix.
// Names and texts that come from submissions go into a line through
// `line_text`, so that none can break the line or reach the terminal raw.
#pragma once

#include <string>
#include <string_view>

namespace quorvel_core {

// Writes `message` followed by a newline.
void write_stderr_line(std::string_view message);

// `bytes` as text within one line: every ill-formed part of UTF-8 becomes
// U+FFFD, and every control character (C0, DEL, C1) and line or paragraph
// separator is written as an escape: \t, \n, \r, else \xNN or \uNNNN.
std::string line_text(std::string_view bytes);

}  // namespace quorvel_core
