#include "quorvel_runner/child_output.hpp"

#include <fmt/format.h>

#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::python {

using quorvel_core::Json;

std::string harness_output_text(std::string_view stdout_bytes) {
  const std::string decoded = quorvel_core::text::decode_lossy(stdout_bytes);
  return std::string(quorvel_core::text::trim_white_space(decoded));
}

namespace {

// Deeper than the harness can write (Python's recursion limit stops it
// first); deeper text, which only a student's own printing produces, would
// exhaust the stack of the recursive writers and comparisons of values.
constexpr std::size_t max_nesting = 1000;

bool nested_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_nesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

ParsedOutput parse_harness_output(std::string_view text) {
  if (nested_too_deep(text)) return {std::nullopt, fmt::format("values nested deeper than {} levels", max_nesting)};
  try {
    return {Json::parse(text), ""};
  } catch (const Json::exception& error) {
    return {std::nullopt, error.what()};
  }
}

const Json* member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::string text_member(const Json& value, const char* key, std::string fallback) {
  const Json* found = member(value, key);
  return found && found->is_string() ? found->get<std::string>() : std::move(fallback);
}

bool is_true(const Json& value, const char* key) {
  const Json* found = member(value, key);
  return found && found->is_boolean() && found->get<bool>();
}

}  // namespace quorvel_runner::python
