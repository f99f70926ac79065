#include "quorvel_core/json_reader.hpp"

#include <fmt/format.h>

namespace quorvel_core {

std::optional<std::string> json_nesting_error(std::string_view text) {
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
      if (++depth > max_json_nesting)
        return fmt::format("values nested deeper than {} levels", max_json_nesting);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::expected<Json, std::string> read_json(std::string_view text) {
  if (auto error = json_nesting_error(text)) return std::unexpected(std::move(*error));
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return std::unexpected(error.what());
  }
}

}  // namespace quorvel_core
