// A harness's standard output as the text that is read as JSON: decoded
// lossily as UTF-8 and trimmed of white space at both ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel_core/json.hpp"

namespace quorvel_runner::python {

std::string harness_output_text(std::string_view stdout_bytes);

// Exactly one strict JSON value, nested at most 1000 levels deep, or the
// reader's error text.
struct ParsedOutput {
  std::optional<quorvel_core::Json> value;
  std::string error;
};
ParsedOutput parse_harness_output(std::string_view text);

// The member `key` of an object; null when `value` is no object or lacks it.
const quorvel_core::Json* member(const quorvel_core::Json& value, const char* key);

// The member when it is a string, else `fallback`.
std::string text_member(const quorvel_core::Json& value, const char* key, std::string fallback);

// The member is the boolean true.
bool is_true(const quorvel_core::Json& value, const char* key);

}  // namespace quorvel_runner::python
