/*
 * Turns a child's raw output into trimmed text in place, and reads object members from parsed
 * JSON, giving null, the fallback or false when a member is missing or of another type.
 */
#include "quorvel_runner/child_output.hpp"

#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::python {

using quorvel_core::Json;

std::string harness_output_text(std::string&& bytes) {
  // Decoded and trimmed in place, unless bytes must be replaced.
  std::string text = quorvel_core::text::decode_lossy(std::move(bytes));
  const std::string_view kept = quorvel_core::text::trim_white_space(text);
  // Offset of the trimmed view within text. For "  {}\n" start is 2 and size 2: resizing to 4,
  // then erasing 2 leaves "{}" in the same buffer.
  const auto start = static_cast<std::size_t>(kept.data() - text.data());
  text.resize(start + kept.size());
  text.erase(0, start);
  return text;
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
