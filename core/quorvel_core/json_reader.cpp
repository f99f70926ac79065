#include "quorvel_core/json_reader.hpp"

#include <fmt/format.h>

namespace quorvel_core {

namespace {

// Accepts every value and keeps only the first error, as the parser that
// builds values reports it.
struct Validator : nlohmann::json_sax<Json> {
  std::optional<std::string> error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& exception) override {
    error = exception.what();
    return false;
  }
};

// Follows a JSON text byte by byte through its strings: brackets and commas
// count only outside them.
struct Strings {
  bool inside = false;
  bool escaped = false;

  // `c` is outside every string and is not a quote.
  bool outside(char c) {
    if (inside) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inside = false;
      return false;
    }
    if (c == '"') inside = true;
    return !inside;
  }
};

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string> json_nesting_error(std::string_view text) {
  std::size_t depth = 0;
  Strings strings;
  for (const char c : text) {
    if (!strings.outside(c)) continue;
    if (c == '[' || c == '{') {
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

std::optional<std::string> json_error(std::string_view text) {
  if (auto error = json_nesting_error(text)) return error;
  Validator validator;
  Json::sax_parse(text, &validator);
  return std::move(validator.error);
}

std::vector<std::string_view> array_element_texts(std::string_view array, std::size_t most) {
  std::vector<std::string_view> elements;
  std::size_t at = array.find('[') + 1;
  std::size_t start = at;
  std::size_t depth = 0;
  Strings strings;
  const auto end_element = [&](std::size_t end) {
    std::string_view element = array.substr(start, end - start);
    while (!element.empty() && is_json_white_space(element.front())) element.remove_prefix(1);
    // An empty array has no element between its brackets.
    if (!element.empty()) elements.push_back(element);
    start = end + 1;
  };
  for (; at < array.size() && elements.size() < most; ++at) {
    const char c = array[at];
    if (!strings.outside(c)) continue;
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) {
        end_element(at);
        break;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      end_element(at);
    }
  }
  return elements;
}

}  // namespace quorvel_core
