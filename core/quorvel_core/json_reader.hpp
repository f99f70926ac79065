// Reading JSON text the system did not write itself: what a child prints
// (harness and reference output, setup-step values, setup scripts, checker
// verdicts, lint output) and a specification's choice arrays. A long array
// (a chain's results) can be checked whole and then read one element at a
// time.
//
// Nesting is bounded before anything is built: the parser itself is iterative,
// but copying, writing, comparing and converting a value recurse once per
// level, and a child can print text deep enough to exhaust the stack.
//
// Integers past 64 bits, even past the range of a double, are read exactly
// (big_integer.hpp). A read that runs out of memory part way releases what it
// had built (json_release.hpp) before bad_alloc goes on.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_core/json.hpp"

namespace quorvel_core {

// Deeper than the harnesses can write (Python's recursion limit stops them
// first), far shallower than the recursive walks can take.
inline constexpr std::size_t max_json_nesting = 1000;

// The error text when arrays and objects in `text` open more than
// max_json_nesting levels deep; brackets inside strings do not count. Reads
// the text as a parser would up to its first mistake, so a text that passes
// never takes a parser deeper than the bound.
std::optional<std::string> json_nesting_error(std::string_view text);

// Exactly one strict JSON value, white space around it allowed, nested at most
// max_json_nesting levels deep; or the reader's error text, which places and
// quotes what is wrong as `text` has it. Nothing else may come before or after
// the value: no byte-order mark, and no NUL either (the parser would take one
// outside a string for the end of the text).
std::expected<Json, std::string> read_json(std::string_view text);

// The error text read_json gives for `text`, none when it reads it; builds no
// value, so a long text costs no more than itself, at any nesting. With a
// deeper `most_nesting`, a text whose parts are read one by one (a chain's
// results) is checked whole, each part bounded as it is read.
std::optional<std::string> json_error(std::string_view text, std::size_t most_nesting = max_json_nesting);

// The texts of the first `most` elements of `array`, a text that json_error
// accepts and whose value is an array; each one reads as that element.
std::vector<std::string_view> array_element_texts(std::string_view array, std::size_t most);

}  // namespace quorvel_core
