// A bound on the parts of one dotted key or table header, checked on the raw
// text before the TOML library reads it: the library reads such a key
// recursively and overflows its stack at some tens of thousands of parts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "quorvel_core/models/toml_error.hpp"

namespace quorvel_core::models {

inline constexpr std::size_t max_key_parts = 1000;

// Where the first key or header with more than `max_key_parts` parts begins
// (columns in characters, after a byte-order mark); none when all are within
// the bound. Strings and comments are passed over, a quoted part counts once.
std::optional<SourcePosition> overlong_key(std::string_view text);

}  // namespace quorvel_core::models
