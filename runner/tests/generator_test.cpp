/*
 * Tests the seeded Generator and the expression language that generate_value reads: int, float,
 * str, bool, choice and list calls. It pins the raw stream and exact error messages, and checks
 * that values stay inside their ranges and cover them. It also checks that nesting depth is
 * bounded both for list calls and for JSON inside choice, and fixes the order in which a list
 * draws. strip_call and parse_list_args, which split a call into its parts, are tested directly.
 */
#include <gtest/gtest.h>

#include <set>

#include "quorvel_runner/generator.hpp"

using namespace quorvel_runner::generator;
using quorvel_core::Json;

namespace {

// Draws one value and, if the expression fails, records a non-fatal failure with the error message
// and returns null so the caller's checks go on.
Json value_of(std::string_view expression, Generator& generator) {
  auto value = generate_value(expression, generator);
  EXPECT_TRUE(value.has_value()) << expression << ": " << (value ? "" : value.error().message);
  return value ? *value : Json();
}

// Every value an expression gives over many draws from one generator.
std::set<Json> values_of(std::string_view expression, int draws = 400) {
  // With a fixed seed the set drawn is the same each run, so the coverage checks cannot flake.
  Generator generator(11);
  std::set<Json> seen;
  for (int i = 0; i < draws; ++i) seen.insert(value_of(expression, generator));
  return seen;
}

}  // namespace

// Pins the algorithm: a change of generator changes every generated case.
TEST(Generator, RawStreamIsPinned) {
  Generator zero(0);
  // Exact first outputs for seeds 0 and 42; any change to seeding or to the step function fails
  // here.
  EXPECT_EQ(zero.next(), 0x99ec5f36cb75f2b4ULL);
  EXPECT_EQ(zero.next(), 0xbf6e1f784956452aULL);
  Generator answer(42);
  EXPECT_EQ(answer.next(), 0x15780b2e0c2ec716ULL);
  EXPECT_EQ(answer.next(), 0x6104d9866d113a7eULL);
}

TEST(Generator, BoundedDrawsStayInRangeAndCoverIt) {
  Generator generator(5);
  std::array<int, 3> buckets{};
  // below(3) must return 0 to 2, since at() throws on anything else; each bucket should get about
  // a third of 30000 draws, within 400.
  for (int i = 0; i < 30000; ++i) ++buckets.at(generator.below(3));
  for (int count : buckets) EXPECT_NEAR(count, 10000, 400);

  std::set<std::int64_t> seen;
  // Both ends are inclusive: -2 to 2 gives five values, and all five must appear in 200 draws.
  for (int i = 0; i < 200; ++i) seen.insert(generator.between(std::int64_t{-2}, std::int64_t{2}));
  EXPECT_EQ(seen, (std::set<std::int64_t>{-2, -1, 0, 1, 2}));

  // The full signed range has 2^64 values: no span overflow.
  const auto min = std::numeric_limits<std::int64_t>::min(), max = std::numeric_limits<std::int64_t>::max();
  bool negative = false, positive = false;
  for (int i = 0; i < 64; ++i) {
    // The span max − min + 1 is 2^64, one more than a 64-bit unsigned holds, yet draws of both
    // signs must still come out.
    auto value = generator.between(min, max);
    negative |= value < 0;
    positive |= value > 0;
  }
  EXPECT_TRUE(negative && positive);
  // A one-value range returns that value, here at the top, where adding one to the bound would
  // overflow.
  EXPECT_EQ(generator.between(max, max), max);

  for (int i = 0; i < 1000; ++i) {
    // unit() is half-open: 0 may come out, 1 never.
    double unit = generator.unit();
    ASSERT_GE(unit, 0.0);
    ASSERT_LT(unit, 1.0);
  }
}

TEST(GenerateValue, FailuresAndTheirMessages) {
  // Each row is an expression with its exact error message, or nullptr where it must succeed.
  // Where the message is the expression itself, the expression matches no call form: a space
  // before the parenthesis, wrong case, an unclosed call, a bare number or an unknown name. The
  // bare number is echoed trimmed. 1e-400 underflows to 0 before the range check.
  const std::pair<const char*, const char*> table[] = {
      {"int(1)", "expected 2 args, got 1"},
      {"int()", "expected 2 args, got 1"},
      {"int(1, 2, 3)", "expected 2 args, got 3"},
      {"int(1, x)", "invalid integer: \"x\""},
      {"int(, 2)", "invalid integer: \"\""},
      {"int(+-1, 2)", "invalid integer: \"+-1\""},
      {"int(1.5, 2)", "invalid integer: \"1.5\""},
      {"int(0, 9223372036854775808)", "integer out of range: \"9223372036854775808\""},
      {"int(3, 1)", "int range 3 to 1 is empty"},
      {"int (1, 2)", "int (1, 2)"},
      {"Int(1, 2)", "Int(1, 2)"},
      {"  5  ", "5"},
      {"int(1, 2", "int(1, 2"},
      {"range(1, 2)", "range(1, 2)"},
      {"float(1)", "expected 2 args, got 1"},
      {"float(a, 1)", "invalid number: \"a\""},
      {"float(0, nan)", "number is not finite: \"nan\""},
      {"float(-inf, 0)", "number is not finite: \"-inf\""},
      {"float(0, 1e400)", "number out of range: \"1e400\""},
      {"float(-1e400, 0)", "number out of range: \"-1e400\""},
      {"float(0, 0.001e312)", "number out of range: \"0.001e312\""},
      {"float(0, 1e99999999999999999999)", "number out of range: \"1e99999999999999999999\""},
      {"float(1e-400, -1)", "float range 0 to -1 is empty"},
      {"float(2.5, 1)", "float range 2.5 to 1 is empty"},
      {"float(-1e308, 1e308)", "float range -1e+308 to 1e+308 is too wide"},
      {"str(1)", "expected 2 args, got 1"},
      {"str(-1, 2)", "invalid unsigned integer: \"-1\""},
      {"str(3, 2)", "str range 3 to 2 is empty"},
      {"choice([])", "choice with empty array"},
      {"choice(5)", "choice array: expected an array, got number"},
      {"choice({\"a\": 1})", "choice array: expected an array, got object"},
      {"list(int(0, 9), 3)", "list needs (generator, min, max)"},
      {"list(int(0, 9, 1), 3))", "list needs (generator, min, max)"},
      {"list(int(0, 9), -1, 3)", "invalid unsigned integer: \"-1\""},
      {"list(int(0, 9), 3, 1)", "list range 3 to 1 is empty"},
      {"list(int(9, 0), 1, 3)", "int range 9 to 0 is empty"},
      {"list(choice([]), 0, 0)", nullptr},  // no element drawn, so nothing fails
  };
  for (auto [expression, message] : table) {
    // A fresh generator per row keeps one row's draws from affecting the next.
    Generator generator(0);
    auto value = generate_value(expression, generator);
    if (message == nullptr) {
      EXPECT_TRUE(value.has_value()) << expression;
    } else if (value) {
      // A row that should fail but succeeds is reported with the value it produced.
      ADD_FAILURE() << expression << " gave " << value->dump();
    } else {
      EXPECT_EQ(value.error().message, message) << expression;
    }
  }
}

TEST(GenerateValue, JsonReaderMessageFollowsChoicePrefix) {
  Generator generator(0);
  // Without brackets the JSON reader rejects "1, 2"; its own wording follows the prefix, so only
  // the prefix and a non-empty rest are checked.
  auto value = generate_value("choice(1, 2)", generator);
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().message.starts_with("choice array: ")) << value.error().message;
  EXPECT_GT(value.error().message.size(), std::string("choice array: ").size());

  // 200000 levels of nested arrays are refused with the depth message rather than parsed.
  value = generate_value("choice([" + std::string(200000, '[') + std::string(200000, ']') + "])", generator);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "choice array: values nested deeper than 1000 levels");
}

// Each list(...) level recurses once: a deep one is refused before any runs.
TEST(GenerateValue, ListsNestedTooDeepAreRefused) {
  const auto nested = [](std::size_t depth) {
    std::string expression;
    // nested(n) wraps int(1, 1) in n list calls, each of length exactly 1, so the value is n
    // nested one-element arrays ending in 1.
    for (std::size_t i = 0; i < depth; ++i) expression += "list(";
    expression += "int(1, 1)";
    for (std::size_t i = 0; i < depth; ++i) expression += ", 1, 1)";
    return expression;
  };
  Generator generator(0);
  // 999 levels is under the limit of 1000 and succeeds; the loop then walks 999 levels down to the
  // innermost 1.
  auto shallow = generate_value(nested(999), generator);
  ASSERT_TRUE(shallow.has_value()) << shallow.error().message;
  const Json* innermost = &*shallow;
  for (int i = 0; i < 999; ++i) innermost = &(*innermost)[0];
  EXPECT_EQ(*innermost, Json(1));

  // 50000 levels give the depth error instead of a value.
  auto deep = generate_value(nested(50000), generator);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "generators nested deeper than 1000 levels");
  // Parentheses inside a choice's strings are no calls.
  EXPECT_TRUE(generate_value("choice([\"" + std::string(2000, '(') + "\"])", generator).has_value());
}

TEST(GenerateValue, ValuesStayInTheirRangesAndCoverThem) {
  EXPECT_EQ(values_of("int(5, 5)"), (std::set<Json>{5}));
  EXPECT_EQ(values_of("int(-3, 3)"), (std::set<Json>{-3, -2, -1, 0, 1, 2, 3}));
  // Spaces around the call and its arguments are trimmed, and a leading + is accepted on an
  // integer.
  EXPECT_EQ(values_of(" int( +2 , 2 ) "), (std::set<Json>{2}));
  // Unicode white space is trimmed like everywhere else: no-break space, ideographic space.
  EXPECT_EQ(values_of("\xC2\xA0int(\xE3\x80\x80" "3, 3)\xE3\x80\x80"), (std::set<Json>{3}));
  EXPECT_EQ(values_of("bool()"), (std::set<Json>{false, true}));
  // bool ignores whatever stands inside its parentheses.
  EXPECT_EQ(values_of("bool(anything, at all)"), (std::set<Json>{false, true}));
  EXPECT_EQ(values_of("str(0, 0)"), (std::set<Json>{""}));
  // choice returns its elements as written, including null and mixed types.
  EXPECT_EQ(values_of("choice([1, \"a\", null])"), (std::set<Json>{1, "a", nullptr}));
  EXPECT_EQ(values_of("list(int(0, 9), 0, 0)"), (std::set<Json>{Json::array()}));
  // An array element stays one element, so a list of length 1 wraps it in one more array.
  EXPECT_EQ(values_of("list(choice([[1, 2], [3]]), 1, 1)"),
            (std::set<Json>{Json::parse("[[1,2]]"), Json::parse("[[3]]")}));

  Generator generator(3);
  std::set<std::size_t> lengths;
  for (int i = 0; i < 200; ++i) {
    auto text = value_of("str(1, 4)", generator).get<std::string>();
    lengths.insert(text.size());
    // str draws only lowercase ASCII letters and digits.
    EXPECT_EQ(text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;

    auto list = value_of("list(int(1, 5), 2, 4)", generator);
    ASSERT_TRUE(list.is_array());
    EXPECT_GE(list.size(), 2u);
    EXPECT_LE(list.size(), 4u);
    for (const auto& element : list) EXPECT_TRUE(element.is_number_integer() && element >= 1 && element <= 5);

    auto number = value_of("float(-1, 2)", generator);
    EXPECT_TRUE(number.is_number_float());
    EXPECT_GE(number.get<double>(), -1.0);
    EXPECT_LE(number.get<double>(), 2.0);
  }
  // Over 200 draws every length from 1 to 4 appears, so both bounds are inclusive.
  EXPECT_EQ(lengths, (std::set<std::size_t>{1, 2, 3, 4}));
}

// A bound too small for a double reads as zero of its sign; only one too
// large fails.
TEST(GenerateValue, FloatBoundThatUnderflowsIsZero) {
  // Each row gives an expression and the range its values must fall in. 1e-400 reads as 0 and
  // -1e-400 as -0.0, and a zero mantissa with a huge negative exponent is 0. 1000000e-330 and
  // 2e-324 round to 0, while 4.9e-324 parses to the smallest positive double.
  const std::tuple<const char*, double, double> table[] = {
      {"float(1e-400, 1)", 0.0, 1.0},
      {"float(-1e-400, 0)", -0.0, 0.0},
      {"float(+.5e-400, 0)", 0.0, 0.0},
      {"float(0, 1000000e-330)", 0.0, 0.0},
      {"float(0, 0.000E-9999999999999999999999)", 0.0, 0.0},
      {"float(2e-324, 1e-323)", 0.0, 1e-323},
      {"float(4.9e-324, 4.9e-324)", 4.9e-324, 4.9e-324},
  };
  for (const auto& [expression, low, high] : table) {
    Generator generator(0);
    for (int i = 0; i < 20; ++i) {
      const Json value = value_of(expression, generator);
      ASSERT_TRUE(value.is_number_float()) << expression;
      // -0.0 compares equal to 0.0, so the second row accepts either sign of zero.
      EXPECT_GE(value.get<double>(), low) << expression;
      EXPECT_LE(value.get<double>(), high) << expression;
    }
  }
}

TEST(GenerateValue, KeepsTheKindsOfNumbers) {
  Generator generator(0);
  // float keeps float type even when the bounds are equal, and choice keeps the kind written: 1.0
  // stays float and 1 stays integer.
  EXPECT_TRUE(value_of("float(1, 1)", generator).is_number_float());
  EXPECT_TRUE(value_of("choice([1.0])", generator).is_number_float());
  EXPECT_TRUE(value_of("choice([1])", generator).is_number_integer());
  EXPECT_TRUE(value_of("int(0, 0)", generator).is_number_integer());
}

// A list draws its length, then each element in turn; a failure that draws
// nothing leaves the stream where it stands.
TEST(GenerateValue, DrawOrder) {
  Generator generator(9), replay(9);
  auto list = value_of("list(int(0, 1000), 1, 6)", generator);
  // The replay draws the length first, as unsigned from 1 to 6, then one int per element, so equal
  // values pin the list's draw order.
  auto length = replay.between(std::uint64_t{1}, std::uint64_t{6});
  ASSERT_EQ(list.size(), length);
  for (const auto& element : list) EXPECT_EQ(element, replay.between(std::int64_t{0}, std::int64_t{1000}));

  // Both fail before drawing, so the next int draw still matches the replay's next one.
  EXPECT_FALSE(generate_value("int(1)", generator).has_value());
  EXPECT_FALSE(generate_value("unknown", generator).has_value());
  EXPECT_EQ(value_of("int(0, 1000000)", generator), replay.between(std::int64_t{0}, std::int64_t{1000000}));

  // A failing element ends the list, but its draws stay drawn.
  EXPECT_FALSE(generate_value("list(choice([]), 1, 1)", generator).has_value());
  // choice([]) fails only after the length is drawn, so the replay draws that same length to line
  // the streams up again.
  replay.between(std::uint64_t{1}, std::uint64_t{1});
  // Equal raw outputs here show the failing list drew nothing more.
  EXPECT_EQ(generator.next(), replay.next());
}

TEST(StripCall, MatchesOnlyTheExactCallForm) {
  // strip_call returns the text inside the parentheses only when the trimmed expression is exactly
  // name(...), and nullopt otherwise; no space may stand between the name and the parenthesis.
  const std::tuple<const char*, const char*, std::optional<std::string_view>> table[] = {
      {"int(1, 2)", "int", "1, 2"},
      {"  int()  ", "int", ""},
      {"int(1, 2)", "float", std::nullopt},
      {"int (1, 2)", "int", std::nullopt},
      {"int(1, 2", "int", std::nullopt},
      {"int", "int", std::nullopt},
      {"integer(1)", "int", std::nullopt},
      {"list(int(1, 2), 1, 2)", "list", "int(1, 2), 1, 2"},
  };
  for (auto [expression, name, inner] : table) EXPECT_EQ(strip_call(expression, name), inner) << expression;
}

TEST(ParseListArgs, SplitsAtTheLastTwoTopLevelCommas) {
  // The element expression may itself contain commas, so only the last two top-level commas split
  // off min and max: "a, b, 1, 2" gives element "a, b". Each part is trimmed.
  const std::tuple<const char*, const char*, std::uint64_t, std::uint64_t> table[] = {
      {"int(1, 5), 2, 4", "int(1, 5)", 2, 4},
      {" choice([[1, 2], [3]]) , 1 , +2 ", "choice([[1, 2], [3]])", 1, 2},
      {"bool(), 0, 0", "bool()", 0, 0},
      {"a, b, 1, 2", "a, b", 1, 2},
  };
  for (auto [inner, element, min, max] : table) {
    auto args = parse_list_args(inner);
    ASSERT_TRUE(args.has_value()) << inner;
    EXPECT_EQ(args->element, element);
    EXPECT_EQ(args->min, min);
    EXPECT_EQ(args->max, max);
  }
  // One comma leaves no max; a non-numeric bound gets its own message.
  EXPECT_EQ(parse_list_args("int(1, 5), 2").error().message, "list needs (generator, min, max)");
  EXPECT_EQ(parse_list_args("int(1, 5), 2, x").error().message, "invalid unsigned integer: \"x\"");
}

// A length no container can hold fails as a failed allocation would (the
// grading ends with the usual warning) rather than as an error of the
// expression; an invalid element expression still gives its own error first.
TEST(GenerateValue, LengthBeyondAnyMemoryIsAFailedAllocation) {
  Generator generator(3);
  // 2^62 elements exceed any container, so the list throws std::bad_alloc instead of returning an
  // error.
  EXPECT_THROW(generate_value("list(int(0, 9), 4611686018427387904, 4611686018427387904)", generator),
               std::bad_alloc);
  // The largest uint64 length for str throws the same way.
  EXPECT_THROW(generate_value("str(18446744073709551615, 18446744073709551615)", generator), std::bad_alloc);
  const auto invalid = generate_value("list(int(9, 0), 4611686018427387904, 4611686018427387904)", generator);
  ASSERT_FALSE(invalid.has_value());
  // The int error comes out of the list unchanged, with no list prefix added.
  EXPECT_EQ(invalid.error().message, "int range 9 to 0 is empty");
}
