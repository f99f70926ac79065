/*
 * Writes JSON values as compact text, compares them with numbers of different kinds kept apart,
 * and prints doubles in plain decimal. CompactWriter walks arrays and objects itself, so that big
 * integers are caught at any depth, and hands every other scalar and every key to nlohmann's
 * serializer. same_value recurses the same way.
 */
#include "quorvel_core/json.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "quorvel_core/big_integer.hpp"

namespace quorvel_core {

namespace {

// The library's own writer for scalars and keys, so that their texts are its
// texts; arrays and objects are walked here, where a big integer can be met.
class CompactWriter {
 public:
  // The serializer appends to `out` through an output adapter, between the brackets written here;
  // the replace handler substitutes invalid UTF-8 in strings and keys.
  explicit CompactWriter(std::string& out)
      : out_(out), scalars_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                            Json::error_handler_t::replace) {}

  void write(const Json& value) {
    if (value.is_array()) {
      out_ += '[';
      bool first = true;
      for (const auto& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out_ += ',';
        first = false;
        write(element);
      }
      out_ += ']';
    } else if (value.is_object()) {
      out_ += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out_ += ',';
        first = false;
        key_.get_ref<std::string&>().assign(key);  // its capacity is reused from key to key
        // Dumping the key as a Json string gives it the library's quoting and escaping.
        scalars_.dump(key_, false, false, 0);
        out_ += ':';
        write(member);
      }
      out_ += '}';
    } else if (is_big_integer(value)) {
      out_ += big_integer_text(value);
    } else {
      scalars_.dump(value, false, false, 0);
    }
  }

 private:
  std::string& out_;
  nlohmann::detail::serializer<Json> scalars_;
  Json key_ = std::string();
};

}  // namespace

std::string json_text(const Json& value) {
  std::string text;
  CompactWriter(text).write(value);
  return text;
}

std::string text_form(const Json& value) {
  // A string comes back unquoted and unescaped; everything else, null included, goes through
  // json_text.
  if (value.is_string()) return value.get_ref<const std::string&>();
  return json_text(value);
}

Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

namespace {

// Sign decides first: -1 stored signed and 18446744073709551615 stored unsigned differ here, where
// reading both as uint64 would make them equal.
bool same_integer(const Json& left, const Json& right) {
  // nlohmann counts unsigned numbers as integers too.
  const bool left_negative = !left.is_number_unsigned() && left.get<std::int64_t>() < 0;
  const bool right_negative = !right.is_number_unsigned() && right.get<std::int64_t>() < 0;
  if (left_negative != right_negative) return false;
  if (left_negative) return left.get<std::int64_t>() == right.get<std::int64_t>();
  return left.get<std::uint64_t>() == right.get<std::uint64_t>();
}

}  // namespace

bool same_value(const Json& left, const Json& right) {
  if (left.is_number() && right.is_number()) {
    // A float never equals an integer, so 1 and 1.0 differ even though nlohmann's own == matches
    // them.
    if (left.is_number_float() != right.is_number_float()) return false;
    if (left.is_number_float()) return left.get<double>() == right.get<double>();
    return same_integer(left, right);
  }
  // Big integers are binary values of one subtype: equal when their texts are.
  if (left.type() != right.type()) return false;
  if (left.is_array()) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!same_value(left[i], right[i])) return false;
    }
    return true;
  }
  if (left.is_object()) {
    if (left.size() != right.size()) return false;
    for (auto it = left.begin(); it != left.end(); ++it) {
      const auto other = right.find(it.key());
      if (other == right.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  return left == right;
}

std::string plain_decimal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits come in scientific form (d.ddde-x); they are then
  // placed around the decimal point and padded with zeros.
  std::array<char, 32> buffer;
  // With no precision given, to_chars writes the shortest digits that read back to the same
  // double.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::scientific).ptr;
  const std::string_view text(buffer.data(), end - buffer.data());
  const auto exponent_at = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, exponent_at)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  int exponent = 0;
  // std::from_chars refuses a leading '+', so it is skipped; a '-' is kept and parsed.
  std::from_chars(text.data() + exponent_at + 1 + (text[exponent_at + 1] == '+'), end, exponent);

  std::string out = text.front() == '-' ? "-" : "";
  const int integer_digits = exponent + 1;
  // 1e-06 gives digit 1 and exponent -6, so integer_digits is -5: "0." then five zeros then 1,
  // 0.000001.
  if (integer_digits <= 0) {
    out += "0." + std::string(-integer_digits, '0') + digits;
  } else if (integer_digits >= static_cast<int>(digits.size())) {
    out += digits + std::string(integer_digits - digits.size(), '0');
  } else {
    // 1.25e+01 gives digits 125 and two integer digits: 12.5.
    out += digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
  }
  return out;
}

}  // namespace quorvel_core
