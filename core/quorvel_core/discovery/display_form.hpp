// How names and paths that may hold arbitrary bytes are shown to users in
// warnings and error messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel_core::discovery {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string display_form(std::string_view bytes);
std::string display_path(const std::filesystem::path& path);

}  // namespace quorvel_core::discovery
