// UTF-8 text as the system meets it: child output and names that may hold any
// bytes, shown with each ill-formed part replaced by U+FFFD, and the Unicode
// White_Space property used wherever text is trimmed or split.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_core::text {

struct CodePoint {
  char32_t value = 0;       // U+FFFD for an ill-formed sequence
  std::size_t length = 0;   // bytes taken; an ill-formed part takes its maximal invalid prefix
  bool valid = false;
};

// The code point at the start of non-empty `bytes`.
CodePoint decode_at(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Every ill-formed part (each maximal invalid prefix) becomes one U+FFFD.
std::string decode_lossy(std::string_view bytes);
// The same, taking over bytes that are valid UTF-8 already instead of copying them.
std::string decode_lossy(std::string&& bytes);

// A path's bytes as text, decoded as above.
std::string path_text(const std::filesystem::path& path);

bool is_white_space(char32_t c);

// Drops White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

// The pieces between runs of White_Space characters.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace quorvel_core::text
