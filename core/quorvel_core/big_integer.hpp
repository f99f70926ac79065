// Integers past 64 bits, kept exact.
//
// The JSON library holds integers of 64 bits at most and reads a larger one as
// a double. Such an integer (a factorial, a power of two) is kept instead as a
// binary value of a subtype of our own holding its decimal text, '-' first
// when negative; nothing else in the engine makes binary values. Only integers
// outside the 64-bit kinds take this form, so each integer has one form, and
// two big integers are equal exactly when their texts are.
#pragma once

#include <compare>
#include <string_view>

#include "quorvel_core/json.hpp"

namespace quorvel_core {

// `text` is a JSON integer (no fraction, no exponent) outside the range of
// both 64-bit kinds, as the reader meets one.
Json big_integer(std::string_view text);

bool is_big_integer(const Json& value);

// The decimal text of a big integer.
std::string_view big_integer_text(const Json& value);

// A number of any kind, big integers included.
bool is_numeric(const Json& value);

// An integer of any kind: signed or unsigned 64-bit, or big.
bool is_integer(const Json& value);

// The double nearest a numeric value; a big integer past the double range is
// an infinity.
double numeric_double(const Json& value);

// The exact order of two numeric values (unordered when either is NaN).
std::partial_ordering compare_numeric(const Json& left, const Json& right);

// The exact distance between two integers of any kind: an unsigned 64-bit
// integer, or a big one when it needs more.
Json integer_distance(const Json& left, const Json& right);

}  // namespace quorvel_core
