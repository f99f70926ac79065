/*
 * Holds the built-in checkers that resolve_builtin picks by name. Each takes the result and the
 * expectation from a CheckInput and returns either a pass or a refusal with a message. Values
 * inside messages go through quoted_part. The helpers cover text trimming for the text checker, a
 * debug rendering and sorted JSON texts for the set checker, ordering for the sorted checker, and
 * number text for the approx checker. The approx message cuts only its difference, and that cut is
 * sized by difference_budget.
 */
#include "quorvel_runner/checker/builtin.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "quorvel_core/big_integer.hpp"
#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/text/cut.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::checker::builtin {

using quorvel_core::is_integer;
using quorvel_core::is_numeric;
using quorvel_core::json_text;
using quorvel_core::models::quoted_part;
using quorvel_core::plain_decimal;
using quorvel_core::text_form;
using quorvel_core::text::decode_at;
using quorvel_core::text::is_white_space;

namespace {

CheckOutput passed() { return {.pass = true, .message = {}}; }
CheckOutput refused(std::string message) { return {.pass = false, .message = std::move(message)}; }

// Decodes UTF-8 one character at a time. `kept` marks the end of the last character that is not
// white space, so "ab \t" becomes "ab".
std::string_view trim_end(std::string_view line) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < line.size();) {
    const auto [value, length, valid] = decode_at(line.substr(at));
    at += length;
    if (!is_white_space(value)) kept = at;
  }
  return line.substr(0, kept);
}

// Characters a debug string shows as \u{...}: controls, separators other than
// the space, invisible format characters, private use and non-characters.
bool is_unprintable(char32_t c) {
  // Inclusive ranges, each tested by any_of, so their order does not matter.
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x00, 0x1F},       {0x7F, 0x9F},       {0xA0, 0xA0},       {0xAD, 0xAD},
      {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
      {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
      {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
      {0xF0000, 0x10FFFF}};
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const auto [value, length, valid] = decode_at(text.substr(at));
    switch (value) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_unprintable(value)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(value));
        } else if (!valid) {
          out += "\xEF\xBF\xBD";  // each ill-formed sequence, whatever its length
        } else {
          // Copies the original bytes of a valid character unchanged.
          out += text.substr(at, length);
        }
    }
    at += length;
  }
  out += '"';
}

void append_debug(std::string& out, const Json& value);

// Elements are separated by ", " and each is rendered by append_debug.
void append_debug_list(std::string& out, const Json& array) {
  out += '[';
  bool first = true;
  for (const auto& element : array) {
    if (!first) out += ", ";
    first = false;
    append_debug(out, element);
  }
  out += ']';
}

// The debug form of a JSON value: Null, Bool(true), Number(2.5),
// String("a"), Array [...], Object {"k": ...}.
void append_debug(std::string& out, const Json& value) {
  // Object keys are quoted like strings and follow the JSON object's iteration order.
  if (value.is_null()) {
    out += "Null";
  } else if (value.is_boolean()) {
    out += value.get<bool>() ? "Bool(true)" : "Bool(false)";
  } else if (is_numeric(value)) {
    out += "Number(" + json_text(value) + ")";
  } else if (value.is_string()) {
    out += "String(";
    append_quoted(out, value.get_ref<const std::string&>());
    out += ')';
  } else if (value.is_array()) {
    out += "Array ";
    append_debug_list(out, value);
  } else {
    out += "Object {";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      append_quoted(out, it.key());
      out += ": ";
      append_debug(out, *it);
    }
    out += '}';
  }
}

std::string debug_list(const Json& array) {
  std::string out;
  append_debug_list(out, array);
  return out;
}

// Compares arrays as multisets of their JSON texts, sorted by bytes. Duplicates count, so [1,1,2]
// and [1,2] differ.
std::vector<std::string> sorted_texts(const Json& array) {
  std::vector<std::string> texts;
  texts.reserve(array.size());
  for (const auto& element : array) texts.push_back(json_text(element));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Two integers of any kinds are ordered exactly, and so is a big integer
// against a float; a 64-bit integer against a float as two doubles.
bool in_order(const Json& a, const Json& b) {
  // compare_numeric(b, a) >= 0 means b >= a, so the order is non-decreasing and equal neighbours
  // pass.
  if (is_integer(a) && is_integer(b)) return quorvel_core::compare_numeric(b, a) >= 0;
  // Two JSON numbers that are not both integers are compared as doubles, so large 64-bit integers
  // can lose precision here.
  if (a.is_number() && b.is_number()) return b.get<double>() >= a.get<double>();
  if (is_numeric(a) && is_numeric(b)) return quorvel_core::compare_numeric(b, a) >= 0;
  // Everything else, including a number next to a non-number, is compared by the byte order of
  // text_form.
  return text_form(a) <= text_form(b);
}

// A number as the approx checker shows it: an integer with all its digits.
std::string number_text(const Json& number) {
  // A float is shown through plain_decimal.
  if (is_integer(number)) return json_text(number);
  return plain_decimal(number.get<double>());
}

// The message's third quoted number, the difference, gets what the other two
// leave of a text that is never cut, so that it always shows.
constexpr std::size_t difference_budget = quorvel_core::models::case_text_share -
                                          2 * quorvel_core::models::quoted_text_budget - 1024;
// Keeps difference_budget from wrapping below zero as an unsigned value.
static_assert(2 * quorvel_core::models::quoted_text_budget + 1024 < quorvel_core::models::case_text_share,
              "the two quoted numbers leave the difference no room");

}  // namespace

// Splits at '\n' and trims trailing white space from each line, while keeping leading space. It
// then drops blank lines at both ends and rejoins the rest with '\n', keeping blank lines inside.
// For example, "\n a \nb  \n\n" gives " a\nb".
std::string TextChecker::normalize(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(trim_end(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  const auto first = std::find_if(lines.begin(), lines.end(), [](auto line) { return !line.empty(); });
  const auto last = std::find_if(lines.rbegin(), lines.rend(), [](auto line) { return !line.empty(); });
  std::string joined;
  // When every line is empty, `first` is end() and `last.base()` is begin(), so the loop never
  // runs and the result is empty.
  for (auto it = first; it < last.base(); ++it) {
    if (it != first) joined += '\n';
    joined += *it;
  }
  return joined;
}

CheckOutput TextChecker::check(const CheckInput& input) const {
  // A value that is not a string normalizes to empty text, so for example the result 5 matches the
  // expected "".
  const auto text_of = [](const Json& value) {
    return value.is_string() ? normalize(value.get_ref<const std::string&>()) : std::string{};
  };
  const std::string result = text_of(input.result);
  const std::string expected = text_of(input.expected);
  if (result == expected) return passed();
  return refused(fmt::format("text mismatch (after normalization)\nexpected:\n{}\ngot:\n{}", quoted_part(expected),
                             quoted_part(result)));
}

CheckOutput ExactChecker::check(const CheckInput& input) const {
  if (quorvel_core::same_value(input.result, input.expected)) return passed();
  return refused(
      fmt::format("expected {}, got {}", quoted_part(json_text(input.expected)), quoted_part(json_text(input.result))));
}

CheckOutput SetEqChecker::check(const CheckInput& input) const {
  if (!input.result.is_array() || !input.expected.is_array()) {
    return refused("set_eq checker requires arrays");
  }
  // Order is ignored, but how many times each element appears still counts.
  if (sorted_texts(input.result) == sorted_texts(input.expected)) return passed();
  return refused(fmt::format("sets differ: got {}, expected {}", quoted_part(debug_list(input.result)),
                             quoted_part(debug_list(input.expected))));
}

CheckOutput ApproxChecker::check(const CheckInput& input) const {
  if (!is_numeric(input.result) || !is_numeric(input.expected)) {
    return refused(fmt::format("approx checker requires numeric values, got {} and {}",
                               quoted_part(json_text(input.result)), quoted_part(json_text(input.expected))));
  }
  // Two integers are apart by an exact integer, held against the tolerance
  // exactly; with a float among them, both are doubles.
  std::string diff;
  // For example, 10 against 12 has a distance of 2, which passes with a tolerance of 2 and is
  // refused with a tolerance of 1.5, showing diff 2.
  if (is_integer(input.result) && is_integer(input.expected)) {
    const Json distance = quorvel_core::integer_distance(input.result, input.expected);
    if (quorvel_core::compare_numeric(Json(tolerance_), distance) >= 0) return passed();
    diff = json_text(distance);
  } else {
    // With a float involved, the absolute difference is taken in doubles, and it passes when the
    // tolerance is at least that distance.
    const double distance =
        std::fabs(quorvel_core::numeric_double(input.result) - quorvel_core::numeric_double(input.expected));
    if (tolerance_ >= distance) return passed();
    diff = plain_decimal(distance);
  }
  // The tolerance text is printed uncut; only the difference is cut, to difference_budget.
  return refused(fmt::format("expected {} \u00b1 {}, got {} (diff: {})", quoted_part(number_text(input.expected)),
                             plain_decimal(tolerance_), quoted_part(number_text(input.result)),
                             quorvel_core::text::cut_text(diff, difference_budget)));
}

CheckOutput SortedChecker::check(const CheckInput& input) const {
  if (!input.result.is_array()) {
    return refused(fmt::format("expected array, got {}", quoted_part(json_text(input.result))));
  }
  // Starts at 1, so empty and one-element arrays always pass.
  for (std::size_t i = 1; i < input.result.size(); ++i) {
    if (!in_order(input.result[i - 1], input.result[i])) return refused("array is not sorted");
  }
  return passed();
}

CheckOutput ContainsChecker::check(const CheckInput& input) const {
  // Tests whether the expected text_form appears as a substring of the result's text_form.
  const std::string expected = text_form(input.expected);
  if (text_form(input.result).find(expected) != std::string::npos) return passed();
  return refused(fmt::format("output does not contain '{}'", quoted_part(expected)));
}

// Names match exactly, and an unknown name gives nullptr. The tolerance is used only by approx,
// which falls back to default_tolerance when none is given.
std::unique_ptr<Checker> resolve_builtin(std::string_view name, std::optional<double> tolerance) {
  if (name == "text") return std::make_unique<TextChecker>();
  if (name == "exact") return std::make_unique<ExactChecker>();
  if (name == "approx") return std::make_unique<ApproxChecker>(tolerance.value_or(default_tolerance));
  if (name == "sorted") return std::make_unique<SortedChecker>();
  if (name == "set_eq") return std::make_unique<SetEqChecker>();
  if (name == "contains") return std::make_unique<ContainsChecker>();
  return nullptr;
}

}  // namespace quorvel_runner::checker::builtin
