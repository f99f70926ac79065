// Child output as text: lossy UTF-8 decoding and Unicode white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel_runner::process {

bool is_valid_utf8(std::string_view bytes);

// Every invalid sequence (each maximal ill-formed subpart) becomes U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Drops characters of the Unicode White_Space property at both ends of
// UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// Pieces of UTF-8 text between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace quorvel_runner::process
