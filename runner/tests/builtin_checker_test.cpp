/*
 * Runs the builtin checkers, each looked up by name through resolve_builtin, against JSON results
 * and expectations, and asserts both the verdict and the exact message. A table of Case rows
 * drives one parameterized test: each row's two JSON texts are parsed with read_json and passed to
 * check along with a null third field. Further tests pin down exact name matching, how approx uses
 * its tolerance (including NaN and integers beyond double precision), how huge numbers are cut in
 * messages, TextChecker::normalize on its own, and how set_eq shows bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_runner/checker/builtin.hpp"

using quorvel_core::Json;
using namespace quorvel_runner::checker;

namespace {

// One table row. The result and expected texts go through read_json(...).value() unchecked, so
// each must be valid JSON. The message is empty in every passing row, because the test compares it
// too.
struct Case {
  const char* checker;
  std::string result;    // JSON text
  std::string expected;  // JSON text
  bool pass;
  std::string message;
};

// Values of hundreds of digits are cut: the text names a test in every listing.
void PrintTo(const Case& c, std::ostream* os) {
  // Keeps a value whole up to 40 characters and otherwise shows its first 36 followed by "...".
  // For example, ten_400 (401 characters) prints as "1", then 35 zeros, then "...".
  const auto shown = [](std::string_view value) {
    return value.size() <= 40 ? std::string(value) : std::string(value.substr(0, 36)) + "...";
  };
  *os << c.checker << " " << shown(c.result) << " vs " << shown(c.expected);
}

// Fixture with no state of its own; TestWithParam supplies GetParam for each row of the table.
class BuiltinChecker : public ::testing::TestWithParam<Case> {};

TEST_P(BuiltinChecker, JudgesWithExactMessage) {
  const Case& c = GetParam();
  // With no tolerance given, approx falls back to its default, which the messages below print as
  // 0.000001.
  const auto checker = resolve_builtin(c.checker, std::nullopt);
  // ASSERT ends the test here so a name that did not resolve is never dereferenced.
  ASSERT_NE(checker, nullptr);
  const auto output =
      checker->check({quorvel_core::read_json(c.result).value(), quorvel_core::read_json(c.expected).value(), nullptr});
  // Pass and message are checked separately, so a passing row must also produce an empty message.
  EXPECT_EQ(output.pass, c.pass);
  EXPECT_EQ(output.message, c.message);
}

// Integers past 64 bits: 2^64 and its neighbours (2^64 - 1 is the largest
// unsigned one), and 10^400, past the largest double.
const std::string two_64 = "18446744073709551616";
// Differs from two_64 only in its last digit, and both round to the same double,
// 1.8446744073709552e19. Rows that still tell them apart show that the checkers keep the exact
// integer.
const std::string two_64_plus_1 = "18446744073709551617";
// 401 digits, beyond the largest double, so read as a double it would be infinite.
const std::string ten_400 = "1" + std::string(400, '0');

// Notes on the text rows: CRLF counts as a line end, trailing whitespace and leading or trailing
// blank lines are dropped, and leading spaces and inner blank lines are kept. That is why " a"
// differs from "a" and "a\n\n\nb" differs from "a\nb".
const Case cases[] = {
    // text
    {"text", R"("a  \r\n\n b\n\n")", R"("\n\na\n\n b")", true, ""},
    {"text", R"("a")", R"(" a")", false, "text mismatch (after normalization)\nexpected:\n a\ngot:\na"},
    {"text", "5", R"("")", true, ""},
    {"text", "null", "null", true, ""},
    {"text", R"("x\u00a0\u3000\t\u000b\f")", R"("x")", true, ""},
    {"text", R"("\n\n")", R"("")", true, ""},
    {"text", R"("a\n\n\nb\r\n")", R"("a\nb")", false,
     "text mismatch (after normalization)\nexpected:\na\nb\ngot:\na\n\n\nb"},
    // exact
    {"exact", "2.0", "2", false, "expected 2, got 2.0"},
    {"exact", "[1,{\"b\":2,\"a\":[]}]", "[1,{\"a\":[],\"b\":2}]", true, ""},
    {"exact", "[1]", "[1.0]", false, "expected [1.0], got [1]"},
    {"exact", "{\"a\":1}", "{\"a\":1,\"b\":null}", false, "expected {\"a\":1,\"b\":null}, got {\"a\":1}"},
    {"exact", "-3", "-3", true, ""},
    {"exact", two_64, two_64, true, ""},
    {"exact", ten_400, ten_400, true, ""},
    {"exact", "-" + ten_400, "[-" + ten_400 + "]", false, "expected [-" + ten_400 + "], got -" + ten_400},
    {"exact", two_64_plus_1, two_64, false, "expected " + two_64 + ", got " + two_64_plus_1},
    {"exact", "1.8446744073709552e19", two_64, false, "expected " + two_64 + ", got 1.8446744073709552e+19"},
    {"exact", "18446744073709551615", two_64, false, "expected " + two_64 + ", got 18446744073709551615"},
    // set_eq
    {"set_eq", "[1,2,2]", "[2,1,2]", true, ""},
    {"set_eq", "[{\"b\":1,\"a\":2}]", "[{\"a\":2,\"b\":1}]", true, ""},
    {"set_eq", "[1,2]", "[true]", false, "sets differ: got [Number(1), Number(2)], expected [Bool(true)]"},
    {"set_eq", "[1,2]", "[1,2,2]", false,
     "sets differ: got [Number(1), Number(2)], expected [Number(1), Number(2), Number(2)]"},
    {"set_eq", "[1]", "[1.0]", false, "sets differ: got [Number(1)], expected [Number(1.0)]"},
    {"set_eq", "[]", "[null,-2.5]", false, "sets differ: got [], expected [Null, Number(-2.5)]"},
    {"set_eq", "[" + two_64 + ",1," + ten_400 + "]", "[" + ten_400 + ",1," + two_64 + "]", true, ""},
    {"set_eq", "[" + two_64_plus_1 + "]", "[" + two_64 + "]", false,
     "sets differ: got [Number(" + two_64_plus_1 + ")], expected [Number(" + two_64 + ")]"},
    {"set_eq", R"(["a b","q\"\\\n\r\t\u0000\u0001\u00a0\u007f","é"])", "[]", false,
     R"(sets differ: got [String("a b"), String("q\"\\\n\r\t\0\u{1}\u{a0}\u{7f}"), String("é")], expected [])"},
    {"set_eq", R"([[1,[]],{"k":{"x\"":false},"e":{}}])", "[]", false,
     R"(sets differ: got [Array [Number(1), Array []], Object {"e": Object {}, "k": Object {"x\"": Bool(false)}}], expected [])"},
    {"set_eq", R"("ab")", "[]", false, "set_eq checker requires arrays"},
    {"set_eq", "[]", "{}", false, "set_eq checker requires arrays"},
    // approx
    {"approx", "1.1", "1", false, "expected 1 \u00b1 0.000001, got 1.1 (diff: 0.10000000000000009)"},
    {"approx", "1.0000005", "1", true, ""},
    {"approx", "-1e308", "1e308", false,
     "expected 1" + std::string(308, '0') + " \u00b1 0.000001, got -1" + std::string(308, '0') +
         " (diff: inf)"},
    // With a float, both are doubles; an integer still shows as it is.
    {"approx", "18446744073709551615", "-2.5e-7", false,
     "expected -0.00000025 \u00b1 0.000001, got 18446744073709551615 (diff: 18446744073709552000)"},
    {"approx", "9007199254740993", "9007199254740992.0", true, ""},
    {"approx", two_64_plus_1, two_64, false,
     "expected " + two_64 + " \u00b1 0.000001, got " + two_64_plus_1 + " (diff: 1)"},
    {"approx", "-" + two_64, "18446744073709551615", false,
     "expected 18446744073709551615 \u00b1 0.000001, got -" + two_64 + " (diff: 36893488147419103231)"},
    {"approx", "1.8446744073709552e19", two_64, true, ""},
    {"approx", ten_400, "1e308", false, "expected 1" + std::string(308, '0') + " \u00b1 0.000001, got " + ten_400 +
                                            " (diff: inf)"},
    {"approx", "true", "1", false, "approx checker requires numeric values, got true and 1"},
    {"approx", "1", "\"1\"", false, "approx checker requires numeric values, got 1 and \"1\""},
    // sorted
    {"sorted", "[]", "null", true, ""},
    {"sorted", "[7]", "null", true, ""},
    {"sorted", "[1,1,2.5,3]", "[9,8]", true, ""},
    {"sorted", "[2,1]", "null", false, "array is not sorted"},
    {"sorted", R"(["b","a"])", "null", false, "array is not sorted"},
    {"sorted", R"(["a","B"])", "null", false, "array is not sorted"},
    {"sorted", R"(["ab","abc","é"])", "null", true, ""},
    {"sorted", R"(["10",9])", "null", true, ""},
    {"sorted", R"([9,"10"])", "null", false, "array is not sorted"},
    {"sorted", "5", "null", false, "expected array, got 5"},
    // big integers take their exact place among numbers of every kind
    {"sorted", "[-" + ten_400 + ",-1e300,-" + two_64 + ",-9223372036854775808,0,1.5,18446744073709551615," + two_64 +
                   ",1.8446744073709552e19," + two_64_plus_1 + ",1e300," + ten_400 + "]",
     "null", true, ""},
    {"sorted", "[" + two_64_plus_1 + "," + two_64 + "]", "null", false, "array is not sorted"},
    {"sorted", "[" + two_64_plus_1 + ",1.8446744073709552e19]", "null", false, "array is not sorted"},
    {"sorted", "[" + two_64 + ",18446744073709551615]", "null", false, "array is not sorted"},
    {"sorted", "[-" + two_64 + ",-9223372036854775808,-" + two_64_plus_1 + "]", "null", false, "array is not sorted"},
    // and so do integers of 64 bits, which doubles cannot all tell apart
    {"sorted", "[-9223372036854775808,-9007199254740993,-9007199254740992,9007199254740992,9007199254740993,"
               "9223372036854775807,9223372036854775808,18446744073709551614,18446744073709551615]",
     "null", true, ""},
    {"sorted", "[9007199254740993,9007199254740992]", "null", false, "array is not sorted"},
    {"sorted", "[18446744073709551615,18446744073709551614]", "null", false, "array is not sorted"},
    {"sorted", "[9223372036854775808,9223372036854775807]", "null", false, "array is not sorted"},
    {"sorted", "[-9223372036854775807,-9223372036854775808]", "null", false, "array is not sorted"},
    // a 64-bit integer against a float is ordered as two doubles
    {"sorted", "[9007199254740993,9007199254740992.0,9007199254740993]", "null", true, ""},
    // contains
    {"contains", R"("hello world")", R"("o w")", true, ""},
    {"contains", R"("")", R"("")", true, ""},
    {"contains", "12345", "234", true, ""},
    {"contains", "[1,2,3]", "2", true, ""},
    {"contains", R"("a,b")", R"("a")", true, ""},
    {"contains", R"("abc")", R"("d")", false, "output does not contain 'd'"},
    {"contains", R"("abc")", "[1]", false, "output does not contain '[1]'"},
};

// Each row becomes its own test, labelled by its index; PrintTo supplies the readable form in
// failure output.
INSTANTIATE_TEST_SUITE_P(Messages, BuiltinChecker, ::testing::ValuesIn(cases));

}  // namespace

// Names match exactly. A different case, surrounding spaces, the empty string, a hyphen in place
// of the underscore, or an unknown name all give nullptr.
TEST(ResolveBuiltin, MatchesNamesExactly) {
  for (const char* name : {"text", "exact", "approx", "sorted", "set_eq", "contains"}) {
    EXPECT_NE(resolve_builtin(name, std::nullopt), nullptr) << name;
  }
  for (const char* name : {"TEXT", " exact", "approx ", "", "set-eq", "python"}) {
    EXPECT_EQ(resolve_builtin(name, std::nullopt), nullptr) << name;
  }
}

// For 1.4 against 1 the difference is about 0.4. That is within 0.5 but not within the default,
// and 1.5 against 1 shows that a difference equal to the tolerance passes. exact ignores the
// tolerance, so 1.4 still differs from 1.
TEST(ResolveBuiltin, ApproxUsesGivenTolerance) {
  // The doubles and the integer convert to Json implicitly.
  const CheckInput close{1.4, 1, nullptr};
  EXPECT_TRUE(resolve_builtin("approx", 0.5)->check(close).pass);
  EXPECT_FALSE(resolve_builtin("approx", std::nullopt)->check(close).pass);
  // Boundary: a difference equal to the tolerance passes.
  EXPECT_TRUE(resolve_builtin("approx", 0.5)->check({1.5, 1, nullptr}).pass);
  // Other checkers ignore the tolerance.
  EXPECT_FALSE(resolve_builtin("exact", 0.5)->check(close).pass);
}

// Every comparison with NaN is false, so even a difference of 0 fails; the message prints the
// tolerance as "nan".
TEST(ResolveBuiltin, NanToleranceNeverPasses) {
  const auto checker = resolve_builtin("approx", std::numeric_limits<double>::quiet_NaN());
  const auto output = checker->check({1, 1, nullptr});
  EXPECT_FALSE(output.pass);
  EXPECT_EQ(output.message, "expected 1 \u00b1 nan, got 1 (diff: 0)");
}

// The difference is computed from the integers themselves, not from doubles. For example, 2^53 + 1
// (9007199254740993) has no double of its own, yet its difference from 2^53 is reported as 1. The
// widest row is (2^64 − 1) − (−2^63) = 18446744073709551615 + 9223372036854775808 =
// 27670116110564327423, which a tolerance of 2.8e19 covers. A negative tolerance fails even a
// difference of 1, and an infinite one passes it.
TEST(ApproxChecker, TwoIntegersAreApartByAnExactInteger) {
  struct Row {
    std::string result, expected;
    double tolerance;
    // The pass expected for each row is derived from this field, as the check below shows.
    std::string message;  // empty: passes
  };
  const Row rows[] = {
      {"9007199254740993", "9007199254740992", 0, "expected 9007199254740992 \u00b1 0, got 9007199254740993 (diff: 1)"},
      {"9007199254740995", "9007199254740993", 0.5,
       "expected 9007199254740993 \u00b1 0.5, got 9007199254740995 (diff: 2)"},
      {"9007199254740995", "9007199254740993", 2, ""},
      {"18446744073709551615", "18446744073709551614", 0.999,
       "expected 18446744073709551614 \u00b1 0.999, got 18446744073709551615 (diff: 1)"},
      {"18446744073709551615", "18446744073709551614", 1, ""},
      {"-9223372036854775808", "18446744073709551615", 0,
       "expected 18446744073709551615 \u00b1 0, got -9223372036854775808 (diff: 27670116110564327423)"},
      {"-9223372036854775808", "18446744073709551615", 2.8e19, ""},
      {"5", "5", 0, ""},
      {"5", "6", -1, "expected 6 \u00b1 -1, got 5 (diff: 1)"},
      {"5", "6", std::numeric_limits<double>::infinity(), ""},
  };
  for (const auto& row : rows) {
    // Labels any failure with the pair that produced it.
    SCOPED_TRACE(row.result + " vs " + row.expected);
    const auto output = resolve_builtin("approx", row.tolerance)
                            ->check({quorvel_core::read_json(row.result).value(),
                                     quorvel_core::read_json(row.expected).value(), nullptr});
    EXPECT_EQ(output.pass, row.message.empty());
    EXPECT_EQ(output.message, row.message);
  }
}

// Both values have 300001 digits, and next − power = 1. Each value in the message is cut, ending
// with a marker that gives the total byte count, while the difference is kept whole and the
// message stays within case_text_share.
TEST(ApproxChecker, MessageKeepsTheDifferenceWhateverTheValues) {
  // Each value is cut as the exact check cuts it; the difference stays.
  const std::string power = "1" + std::string(300000, '0');
  // Replaces the last 0 with a 1, giving 10^300000 + 1.
  const std::string next = power.substr(0, power.size() - 1) + "1";
  const auto output = resolve_builtin("approx", std::nullopt)
                          ->check({quorvel_core::read_json(next).value(), quorvel_core::read_json(power).value(), nullptr});
  EXPECT_FALSE(output.pass);
  EXPECT_TRUE(output.message.starts_with("expected 1000")) << output.message.substr(0, 40);
  EXPECT_TRUE(output.message.ends_with(" bytes in all] (diff: 1)")) << output.message.substr(output.message.size() - 80);
  EXPECT_LE(output.message.size(), quorvel_core::models::case_text_share);

  // A difference as long as the values is cut too, within what is never cut.
  const auto far = resolve_builtin("approx", std::nullopt)
                       ->check({quorvel_core::read_json("-" + power).value(),
                                quorvel_core::read_json(power).value(), nullptr});
  // Here the difference, 2 × 10^300000, is as long as the values, so it is cut as well, starting
  // "2000" and ending with the byte-count marker.
  EXPECT_LE(far.message.size(), quorvel_core::models::case_text_share);
  EXPECT_TRUE(far.message.find("(diff: 2000") != std::string::npos);
  EXPECT_TRUE(far.message.ends_with(" bytes in all])"));
}

// Shows which trailing characters count as whitespace. Spaces, tabs, U+2003 and U+2029 at a line
// end are removed, along with trailing blank lines. A leading "  " and the inner blank line stay.
TEST(TextNormalize, KeepsInnerAndLeadingWhitespace) {
  using builtin::TextChecker;
  EXPECT_EQ(TextChecker::normalize(""), "");
  EXPECT_EQ(TextChecker::normalize("\r\n \t\n"), "");
  EXPECT_EQ(TextChecker::normalize("  a \n\n\tb\u2003\u2029\n\n"), "  a\n\n\tb");
  // A non-breaking space inside a line and a non-space character after it stay.
  EXPECT_EQ(TextChecker::normalize("a\u00a0b\u200b"), "a\u00a0b\u200b");
  // Invalid UTF-8 is kept byte for byte.
  EXPECT_EQ(TextChecker::normalize("\xff \n"), "\xff");
}

TEST(SetEqMessage, IllFormedBytesShowAsReplacementCharacters) {
  // Strings from a Lua oracle may hold bytes that are not UTF-8; each
  // ill-formed sequence, of one byte or a truncated longer one, is one U+FFFD.
  const Json result = Json::array({std::string("a\xff" "b\xe2\x82" "c\xf0\x9f\x98")});
  // The expected set is empty, so the message lists only the result.
  const auto output = resolve_builtin("set_eq", std::nullopt)->check({result, Json::array(), nullptr});
  EXPECT_FALSE(output.pass);
  EXPECT_EQ(output.message, "sets differ: got [String(\"a\uFFFDb\uFFFDc\uFFFD\")], expected []");
}
