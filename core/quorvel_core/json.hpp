// The JSON value shared by every subsystem, and its one text writer.
//
// nlohmann's objects are std::map, so members come out in byte order of their
// keys, and numbers keep signed, unsigned and floating-point kinds apart.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quorvel_core {

using Json = nlohmann::json;

// Compact JSON text: no white space, members in byte order, floats keep their
// fraction (2.0 stays 2.0), non-finite floats as null, invalid UTF-8 replaced,
// big integers (big_integer.hpp) as their decimal digits.
std::string json_text(const Json& value);

// A string's own characters, any other value's JSON text.
std::string text_form(const Json& value);

// A double as a JSON value: null when it is not finite.
Json finite_or_null(double value);

// Equality of JSON values where numbers of different kinds differ (1 is not
// 1.0); an integer's value decides, whether it is stored signed or unsigned.
bool same_value(const Json& left, const Json& right);

// A double in plain decimal notation (never an exponent) with the fewest digits
// that read back to the same double, and no fraction when whole: 3, 0.000001,
// 0.10000000000000009; infinities as inf and -inf, NaN as nan.
std::string plain_decimal(double value);

}  // namespace quorvel_core
