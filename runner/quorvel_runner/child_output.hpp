// What a child wrote (a harness's result channel, a setup script's output) as
// the text that is read as JSON (through quorvel_core::read_json): decoded
// lossily as UTF-8 and trimmed of white space at both ends; and the members
// the engine reads from what it parsed.
#pragma once

#include <string>
#include <string_view>

#include "quorvel_core/json_reader.hpp"

namespace quorvel_runner::python {

// Takes over the bytes: a result can be megabytes long.
std::string harness_output_text(std::string&& bytes);

// The member `key` of an object; null when `value` is no object or lacks it.
const quorvel_core::Json* member(const quorvel_core::Json& value, const char* key);

// The member when it is a string, else `fallback`.
std::string text_member(const quorvel_core::Json& value, const char* key, std::string fallback);

// The member is the boolean true.
bool is_true(const quorvel_core::Json& value, const char* key);

}  // namespace quorvel_runner::python
