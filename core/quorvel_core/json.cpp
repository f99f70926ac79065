#include "quorvel_core/json.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace quorvel_core {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text_form(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  return json_text(value);
}

Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

namespace {

bool same_integer(const Json& left, const Json& right) {
  const bool left_negative = left.is_number_integer() && left.get<std::int64_t>() < 0;
  const bool right_negative = right.is_number_integer() && right.get<std::int64_t>() < 0;
  if (left_negative != right_negative) return false;
  if (left_negative) return left.get<std::int64_t>() == right.get<std::int64_t>();
  return left.get<std::uint64_t>() == right.get<std::uint64_t>();
}

}  // namespace

bool same_value(const Json& left, const Json& right) {
  if (left.is_number() && right.is_number()) {
    if (left.is_number_float() != right.is_number_float()) return false;
    if (left.is_number_float()) return left.get<double>() == right.get<double>();
    return same_integer(left, right);
  }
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
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation of the largest double needs 309 digits, of the smallest
  // subnormal 326 characters.
  std::array<char, 400> buffer;
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), end);
}

}  // namespace quorvel_core
