#include "quorvel_core/big_integer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace quorvel_core {

namespace {

// "QI": a subtype no binary format the library reads would give.
constexpr Json::binary_t::subtype_type big_integer_subtype = 0x5149;

// An integer of any kind as its sign and decimal magnitude.
struct Decimal {
  bool negative = false;
  std::string digits;
};

Decimal decimal_of(const Json& integer) {
  std::string text = is_big_integer(integer)      ? std::string(big_integer_text(integer))
                     : integer.is_number_unsigned() ? std::to_string(integer.get<std::uint64_t>())
                                                    : std::to_string(integer.get<std::int64_t>());
  const bool negative = text.front() == '-';
  if (negative) text.erase(0, 1);
  return {negative, std::move(text)};
}

// A whole double's exact digits (a double past 2^53 is whole): printing with
// a fixed precision gives every digit, not the shortest that reads back.
Decimal decimal_of(double whole) {
  std::array<char, 400> buffer;
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(whole),
                                 std::chars_format::fixed, 0).ptr;
  return {whole < 0, std::string(buffer.data(), end)};
}

std::strong_ordering compare_magnitudes(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return left.size() <=> right.size();
  return left.compare(right) <=> 0;
}

std::strong_ordering compare_decimals(const Decimal& left, const Decimal& right) {
  const bool left_zero = left.digits == "0", right_zero = right.digits == "0";
  const bool left_negative = left.negative && !left_zero, right_negative = right.negative && !right_zero;
  if (left_negative != right_negative)
    return left_negative ? std::strong_ordering::less : std::strong_ordering::greater;
  const auto magnitudes = compare_magnitudes(left.digits, right.digits);
  return left_negative ? 0 <=> magnitudes : magnitudes;
}

// Schoolbook sums and differences of decimal magnitudes; `larger` is not
// smaller than `smaller`.
std::string add_magnitudes(std::string_view left, std::string_view right) {
  std::string sum;
  int carry = 0;
  for (std::size_t i = 0; i < std::max(left.size(), right.size()) || carry; ++i) {
    int digit = carry;
    if (i < left.size()) digit += left[left.size() - 1 - i] - '0';
    if (i < right.size()) digit += right[right.size() - 1 - i] - '0';
    sum += static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return sum;
}

std::string subtract_magnitudes(std::string_view larger, std::string_view smaller) {
  std::string difference;
  int borrow = 0;
  for (std::size_t i = 0; i < larger.size(); ++i) {
    int digit = larger[larger.size() - 1 - i] - '0' - borrow;
    if (i < smaller.size()) digit -= smaller[smaller.size() - 1 - i] - '0';
    borrow = digit < 0;
    difference += static_cast<char>('0' + digit + 10 * borrow);
  }
  while (difference.size() > 1 && difference.back() == '0') difference.pop_back();
  std::reverse(difference.begin(), difference.end());
  return difference;
}

// A 64-bit integer of either kind as its sign and magnitude (2^63 fits).
struct Magnitude64 {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

Magnitude64 magnitude_of(const Json& integer) {
  if (integer.is_number_unsigned()) return {false, integer.get<std::uint64_t>()};
  const auto number = integer.get<std::int64_t>();
  if (number >= 0) return {false, static_cast<std::uint64_t>(number)};
  return {true, std::uint64_t{0} - static_cast<std::uint64_t>(number)};
}

std::strong_ordering compare_magnitudes64(const Magnitude64& left, const Magnitude64& right) {
  if (left.negative != right.negative) return left.negative ? std::strong_ordering::less : std::strong_ordering::greater;
  return left.negative ? right.magnitude <=> left.magnitude : left.magnitude <=> right.magnitude;
}

// A non-negative integer's digits as the one form its value has.
Json integer_of_digits(const std::string& digits) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error == std::errc() && end == digits.data() + digits.size()) return number;
  return big_integer(digits);
}

}  // namespace

Json big_integer(std::string_view text) {
  // Built by a constructor: the library's Json::binary marks its result binary
  // before allocating, and destroying that result when the allocation fails
  // follows a null pointer.
  return Json(Json::binary_t(Json::binary_t::container_type(text.begin(), text.end()), big_integer_subtype));
}

bool is_big_integer(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == big_integer_subtype;
}

std::string_view big_integer_text(const Json& value) {
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_numeric(const Json& value) { return value.is_number() || is_big_integer(value); }

bool is_integer(const Json& value) { return is_big_integer(value) || value.is_number_integer(); }

double numeric_double(const Json& value) {
  if (!is_big_integer(value)) return value.get<double>();
  // Read as the C library reads no text: the same in every locale.
  const std::string_view digits = big_integer_text(value);
  double number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error == std::errc::result_out_of_range) return digits.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  return number;
}

std::partial_ordering compare_numeric(const Json& left, const Json& right) {
  if (is_integer(left) && is_integer(right)) {
    if (!is_big_integer(left) && !is_big_integer(right))
      return compare_magnitudes64(magnitude_of(left), magnitude_of(right));
    return compare_decimals(decimal_of(left), decimal_of(right));
  }
  if (!is_integer(left) && !is_integer(right)) return left.get<double>() <=> right.get<double>();
  if (!is_integer(left)) return 0 <=> compare_numeric(right, left);
  // An integer against a double: the double's whole part decides exactly,
  // then its fraction breaks a tie.
  const double number = right.get<double>();
  if (std::isnan(number)) return std::partial_ordering::unordered;
  if (std::isinf(number)) return number > 0 ? std::partial_ordering::less : std::partial_ordering::greater;
  const double whole = std::trunc(number);
  if (const auto order = compare_decimals(decimal_of(left), decimal_of(whole)); order != 0) return order;
  return 0.0 <=> number - whole;
}

Json integer_distance(const Json& left, const Json& right) {
  if (!is_big_integer(left) && !is_big_integer(right)) {
    const Magnitude64 a = magnitude_of(left), b = magnitude_of(right);
    if (a.negative == b.negative) return a.magnitude > b.magnitude ? a.magnitude - b.magnitude : b.magnitude - a.magnitude;
    std::uint64_t sum = 0;
    if (!__builtin_add_overflow(a.magnitude, b.magnitude, &sum)) return sum;
  }
  const Decimal a = decimal_of(left), b = decimal_of(right);
  if (a.negative != b.negative) return integer_of_digits(add_magnitudes(a.digits, b.digits));
  return integer_of_digits(compare_magnitudes(a.digits, b.digits) < 0 ? subtract_magnitudes(b.digits, a.digits)
                                                                      : subtract_magnitudes(a.digits, b.digits));
}

}  // namespace quorvel_core
