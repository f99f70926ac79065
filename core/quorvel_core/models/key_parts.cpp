#include "quorvel_core/models/key_parts.hpp"

#include <algorithm>

namespace quorvel_core::models {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Index just past the string whose opening quote is at `at`. A one-line string
// that meets a line break stops there; the parser refuses it anyway.
std::size_t skip_string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool escapes = quote == '"';
  const std::string_view triple = text.substr(at, 3);
  if (triple.size() == 3 && triple.find_first_not_of(quote) == std::string_view::npos) {
    for (std::size_t i = at + 3; i < text.size(); ++i) {
      if (escapes && text[i] == '\\') {
        ++i;
      } else if (text.substr(i, 3) == triple) {
        // Up to two quotes just before the closing three belong to the content.
        i += 3;
        for (int extra = 0; extra < 2 && i < text.size() && text[i] == quote; ++extra) ++i;
        return i;
      }
    }
    return text.size();
  }
  std::size_t i = at + 1;
  for (; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] == quote) return i + 1;
    if (escapes && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
  }
  return i;
}

SourcePosition position_of(std::string_view text, std::size_t begin, std::size_t offset) {
  SourcePosition position{1, 1};
  for (std::size_t i = begin; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++position.column;
    }
  }
  return position;
}

}  // namespace

// Outside strings and comments, dots occur only in keys and once in a float or
// a time; a run of key parts, dots, spaces and tabs is therefore one key in a
// valid document, and anything else (a line break, "=", "]", ",") ends it.
std::optional<SourcePosition> overlong_key(std::string_view text) {
  constexpr std::size_t no_run = std::string_view::npos;
  const std::size_t begin = text.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
  std::size_t run_start = no_run;
  std::size_t parts = 0;
  for (std::size_t i = begin; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    const bool quote = c == '"' || c == '\'';
    if (c != '.' && !quote && !is_bare_key_char(c)) {
      run_start = no_run;
      i = c == '#' ? std::min(text.find('\n', i), text.size()) : i + 1;
      continue;
    }
    if (run_start == no_run) {
      run_start = i;
      parts = 1;
    }
    if (c == '.' && ++parts > max_key_parts) return position_of(text, begin, run_start);
    i = quote ? skip_string(text, i) : i + 1;
  }
  return std::nullopt;
}

}  // namespace quorvel_core::models
