#include "quorvel_runner/generator.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/json_release.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::generator {

using quorvel_core::text::trim_white_space;

namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto comma = text.find(',');
    parts.push_back(trim_white_space(text.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

bool starts_with_digit(std::string_view text) {
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// Whether a decimal number that from_chars found out of range is one too
// small for a double (it reads as zero) rather than one too large: the power
// of ten of its first significant digit, exponent included, is negative.
bool rounds_to_zero(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  const auto exponent_at = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, exponent_at);
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;
  std::int64_t power = first < point ? static_cast<std::int64_t>(point - first) - 1
                                     : -static_cast<std::int64_t>(first - point);
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = number.substr(exponent_at + 1);
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    // Far beyond any double's exponent and any text's length, and no overflow.
    constexpr std::int64_t saturated = 1'000'000'000'000'000;
    std::int64_t exponent = 0;
    for (char digit : digits) exponent = std::min(exponent * 10 + (digit - '0'), saturated);
    power += negative ? -exponent : exponent;
  }
  return power < 0;
}

// Reads the whole text as one number of type T; from_chars itself accepts no
// "+", so a "+" directly before a digit (or a float's ".") is dropped first.
// A float too small for a double reads as zero of its sign, as a decimal
// reader rounds it; only one too large is out of range.
template <typename T>
std::expected<T, GeneratorError> read_number(std::string_view text, std::string_view kind) {
  std::string_view digits = text;
  if (digits.starts_with('+') &&
      (starts_with_digit(digits.substr(1)) || (std::is_floating_point_v<T> && digits.substr(1).starts_with('.')))) {
    digits.remove_prefix(1);
  }
  T value{};
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if constexpr (std::is_floating_point_v<T>) {
    if (error == std::errc::result_out_of_range && end == digits.data() + digits.size() &&
        rounds_to_zero(digits)) {
      return digits.starts_with('-') ? -T{0} : T{0};
    }
  }
  if (error == std::errc::result_out_of_range) {
    return std::unexpected(GeneratorError{fmt::format("{} out of range: \"{}\"", kind, text)});
  }
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::unexpected(GeneratorError{fmt::format("invalid {}: \"{}\"", kind, text)});
  }
  return value;
}

std::expected<std::int64_t, GeneratorError> read_signed(std::string_view text) {
  return read_number<std::int64_t>(text, "integer");
}

std::expected<std::uint64_t, GeneratorError> read_unsigned(std::string_view text) {
  // Unsigned readers take no sign but "+": from_chars already refuses "-".
  return read_number<std::uint64_t>(text, "unsigned integer");
}

std::expected<double, GeneratorError> read_float(std::string_view text) {
  auto value = read_number<double>(text, "number");
  if (value && !std::isfinite(*value)) {
    return std::unexpected(GeneratorError{fmt::format("number is not finite: \"{}\"", text)});
  }
  return value;
}

GeneratorError arg_count_error(std::size_t count) {
  return GeneratorError{fmt::format("expected 2 args, got {}", count)};
}

template <typename T>
std::expected<void, GeneratorError> check_range(T low, T high, std::string_view what) {
  if (low > high) return std::unexpected(GeneratorError{fmt::format("{} range {} to {} is empty", what, low, high)});
  return {};
}

// Reads "a, b" as two bounds with `read`, low not above high.
template <typename Read>
auto read_bounds(std::string_view inner, Read read, std::string_view what)
    -> std::expected<std::pair<typename std::invoke_result_t<Read, std::string_view>::value_type,
                               typename std::invoke_result_t<Read, std::string_view>::value_type>,
                     GeneratorError> {
  auto parts = split_commas(inner);
  if (parts.size() != 2) return std::unexpected(arg_count_error(parts.size()));
  auto low = read(parts[0]);
  if (!low) return std::unexpected(low.error());
  auto high = read(parts[1]);
  if (!high) return std::unexpected(high.error());
  if (auto ok = check_range(*low, *high, what); !ok) return std::unexpected(ok.error());
  return std::pair{*low, *high};
}

std::expected<Json, GeneratorError> evaluate(std::string_view expression, Generator& generator);

// Takes room for the whole drawn length at once: a length beyond memory fails
// at once rather than after filling memory, and growth never holds an old and
// a new buffer together. A length beyond what the container can address fails
// as an allocation would.
template <typename Container>
void reserve_whole(Container& container, std::uint64_t length) {
  if (length > container.max_size()) throw std::bad_alloc();
  container.reserve(length);
}

// How deeply generator calls nest, strings passed over: a list(...) recurses
// once per level, so a specification could otherwise exhaust the stack.
std::size_t call_depth(std::string_view expression) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : expression) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '(') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::expected<Json, GeneratorError> generate_int(std::string_view inner, Generator& generator) {
  auto bounds = read_bounds(inner, read_signed, "int");
  if (!bounds) return std::unexpected(bounds.error());
  return Json(generator.between(bounds->first, bounds->second));
}

std::expected<Json, GeneratorError> generate_float(std::string_view inner, Generator& generator) {
  auto bounds = read_bounds(inner, read_float, "float");
  if (!bounds) return std::unexpected(bounds.error());
  auto [low, high] = *bounds;
  double width = high - low;
  if (!std::isfinite(width)) {
    return std::unexpected(GeneratorError{fmt::format("float range {} to {} is too wide", low, high)});
  }
  // Rounding may carry low + width * u up to high, never past it.
  return Json(std::min(low + width * generator.unit(), high));
}

std::expected<Json, GeneratorError> generate_str(std::string_view inner, Generator& generator) {
  constexpr std::string_view symbols = "0123456789abcdefghijklmnopqrstuvwxyz";
  auto bounds = read_bounds(inner, read_unsigned, "str");
  if (!bounds) return std::unexpected(bounds.error());
  std::uint64_t length = generator.between(bounds->first, bounds->second);
  std::string text;
  reserve_whole(text, length);
  for (std::uint64_t i = 0; i < length; ++i) text.push_back(symbols[generator.below(symbols.size())]);
  return Json(std::move(text));
}

std::expected<Json, GeneratorError> generate_choice(std::string_view inner, Generator& generator) {
  // Bounded like a child's JSON: a drawn value is copied and written for every case.
  auto array = quorvel_core::read_json(inner);
  if (!array) return std::unexpected(GeneratorError{fmt::format("choice array: {}", array.error())});
  if (!array->is_array()) {
    return std::unexpected(GeneratorError{fmt::format("choice array: expected an array, got {}", array->type_name())});
  }
  if (array->empty()) return std::unexpected(GeneratorError{"choice with empty array"});
  return std::move((*array)[generator.below(array->size())]);
}

std::expected<Json, GeneratorError> generate_list(std::string_view inner, Generator& generator) {
  auto args = parse_list_args(inner);
  if (!args) return std::unexpected(args.error());
  if (auto ok = check_range(args->min, args->max, "list"); !ok) return std::unexpected(ok.error());
  std::uint64_t length = generator.between(args->min, args->max);
  Json list = Json::array();
  // A list left unfinished (an element failed, or memory ran out) is released
  // here; a finished one is moved out and leaves null behind.
  const quorvel_core::ReleaseGuard release_unfinished(list);
  for (std::uint64_t i = 0; i < length; ++i) {
    auto element = evaluate(args->element, generator);
    if (!element) return element;
    list.push_back(std::move(*element));
    // Once the element expression has proved itself (its errors show on the
    // first draw), so that an invalid one still gives its error.
    if (i == 0) reserve_whole(list.get_ref<Json::array_t&>(), length);
  }
  return list;
}

}  // namespace

Generator::Generator(std::uint64_t seed) {
  for (auto& word : state_) word = splitmix64(seed);
}

std::uint64_t Generator::next() {
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

std::uint64_t Generator::below(std::uint64_t bound) {
  // Lemire's multiply-and-reject: no modulo bias, rarely more than one draw.
  unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
  auto low = static_cast<std::uint64_t>(product);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    while (low < threshold) {
      product = static_cast<unsigned __int128>(next()) * bound;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t Generator::between(std::uint64_t low, std::uint64_t high) {
  const std::uint64_t span = high - low;
  if (span == std::numeric_limits<std::uint64_t>::max()) return next();
  return low + below(span + 1);
}

std::int64_t Generator::between(std::int64_t low, std::int64_t high) {
  // Offsets in unsigned arithmetic cover the full signed range without overflow.
  const auto offset = between(std::uint64_t{0}, static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low));
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);
}

double Generator::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::optional<std::string_view> strip_call(std::string_view expression, std::string_view name) {
  expression = trim_white_space(expression);
  if (!expression.starts_with(name) || expression.size() < name.size() + 2) return std::nullopt;
  if (expression[name.size()] != '(' || expression.back() != ')') return std::nullopt;
  return expression.substr(name.size() + 1, expression.size() - name.size() - 2);
}

std::expected<ListArgs, GeneratorError> parse_list_args(std::string_view inner) {
  inner = trim_white_space(inner);
  std::vector<std::size_t> commas;
  int depth = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    switch (inner[i]) {
      case '(': case '[': ++depth; break;
      case ')': case ']': --depth; break;
      case ',': if (depth == 0) commas.push_back(i); break;
      default: break;
    }
  }
  if (commas.size() < 2) return std::unexpected(GeneratorError{"list needs (generator, min, max)"});
  const std::size_t first = commas[commas.size() - 2];
  const std::size_t last = commas.back();
  auto min = read_unsigned(trim_white_space(inner.substr(first + 1, last - first - 1)));
  if (!min) return std::unexpected(min.error());
  auto max = read_unsigned(trim_white_space(inner.substr(last + 1)));
  if (!max) return std::unexpected(max.error());
  return ListArgs{trim_white_space(inner.substr(0, first)), *min, *max};
}

namespace {

std::expected<Json, GeneratorError> evaluate(std::string_view expression, Generator& generator) {
  using Evaluate = std::expected<Json, GeneratorError> (*)(std::string_view, Generator&);
  static constexpr std::pair<std::string_view, Evaluate> generators[] = {
      {"int", generate_int},
      {"float", generate_float},
      {"bool", [](std::string_view, Generator& g) -> std::expected<Json, GeneratorError> { return Json(g.next() >> 63 == 1); }},
      {"str", generate_str},
      {"choice", generate_choice},
      {"list", generate_list},
  };
  expression = trim_white_space(expression);
  for (auto [name, generate] : generators) {
    if (auto inner = strip_call(expression, name)) return generate(*inner, generator);
  }
  return std::unexpected(GeneratorError{std::string(expression)});
}

}  // namespace

std::expected<Json, GeneratorError> generate_value(std::string_view expression, Generator& generator) {
  if (call_depth(expression) > quorvel_core::max_json_nesting)
    return std::unexpected(
        GeneratorError{fmt::format("generators nested deeper than {} levels", quorvel_core::max_json_nesting)});
  return evaluate(expression, generator);
}

}  // namespace quorvel_runner::generator
