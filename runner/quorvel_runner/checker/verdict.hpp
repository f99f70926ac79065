// Reading a checker script's verdict: an object with "pass" and an optional
// "message", or the array [pass, message?]. Errors name the problem and its
// line and column in the text; nesting past the bound of every JSON text read
// from a child is refused first, with that reader's text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "quorvel_runner/checker/checker.hpp"

namespace quorvel_runner::checker {

std::expected<CheckOutput, std::string> parse_verdict(std::string_view text);

}  // namespace quorvel_runner::checker
