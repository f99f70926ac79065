// The bound on how deeply a specification nests: every table header part,
// dotted key part, array and inline table is one level, and no value may lie
// deeper than the bound that the TOML library sets for arrays and inline
// tables alone. Every payload carries the values of a specification, so this
// also keeps them within what the harness can decode.
//
// The text is checked before the library reads it, since the library reads
// keys and frees tables recursively and a deep enough document overflows its
// stack; the tree is checked after, for the levels the text does not show.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

#include "quorvel_core/models/toml_error.hpp"

namespace quorvel_core::models {

// The library's own bound on nested arrays and inline tables.
inline constexpr std::size_t max_nesting = 256;

// Where the first key part, array element or array-of-tables element deeper
// than `max_nesting` begins (columns in characters, after a byte-order mark).
// Strings and comments are passed over. A header that goes through an array
// of tables counts one level fewer than the tree holds; `too_deep_in_tree`
// counts those.
std::optional<SourcePosition> too_deep_in_text(std::string_view text);

// The earliest position, in document order, of a node deeper than
// `max_nesting` in a parsed document.
std::optional<SourcePosition> too_deep_in_tree(const toml::table& root);

}  // namespace quorvel_core::models
